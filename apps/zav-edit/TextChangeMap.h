#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace zav {

// Where each place of an old text is in a new one. The two texts are compared line by line
// (a shortest edit script over the lines), then character by character inside the lines that
// changed, so a place keeps to its text wherever, and in however many places, the text changed
// around it. A comparison that would take too long (a note rewritten throughout) gives up on
// that stretch: places inside it keep their distance from its start, as far as the new stretch
// reaches.
class TextChangeMap {
public:
    // A stretch that reads the same in both texts.
    struct Same {
        qsizetype oldStart = 0;
        qsizetype newStart = 0;
        qsizetype length = 0;
        friend bool operator==(const Same&, const Same&) = default;
    };

    TextChangeMap(const QString& oldText, const QString& newText);

    // The place in the new text of place `offset` of the old one (clamped to the old text); never
    // between the two halves of a surrogate pair.
    qsizetype map(qsizetype offset) const;
    // The stretches the texts share, in order.
    const std::vector<Same>& sameStretches() const { return same_; }

private:
    void compareLines(QStringView oldText, QStringView newText);
    void compareCharacters(QStringView oldText, QStringView newText, qsizetype oldStart, qsizetype newStart);
    void addSame(qsizetype oldStart, qsizetype newStart, qsizetype length);

    QString newText_; // shared, not copied
    qsizetype oldSize_ = 0;
    std::vector<Same> same_;
};

} // namespace zav
