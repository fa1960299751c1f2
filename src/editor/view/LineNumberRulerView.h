#pragma once

// The line numbers beside the editor's text: one number per paragraph of the layout, on the
// baseline of its first line, for the paragraphs in view; a paragraph that wraps gets one number,
// and one that takes no height of its own (source hidden behind a preview) gets none. The number
// is the 1-based source line the paragraph starts on, from a table of line starts that the
// editor's coordinator keeps current (until it first does, every number is 1). The ruler sits in the
// text view's left viewport margin, which it claims while shown and gives back when hidden (hide
// it before deleting it on its own); its owner creates it, sets its thickness and shows or hides
// it. Main thread only.

#include "platform/text/ObserverList.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace zav {

class MarkdownTextView;

class LineNumberRulerView : public QWidget {
    Q_OBJECT
public:
    struct Label {
        int number = 0;
        QPointF baselineStart; // where the number's baseline begins, in ruler coordinates
        friend bool operator==(const Label&, const Label&) = default;
    };

    static QString accessibilityLabel(); // "Line numbers"

    explicit LineNumberRulerView(MarkdownTextView& textView);
    ~LineNumberRulerView() override;

    QPointer<MarkdownTextView> textView;
    // UTF-16 offsets of the line starts, ascending, the first 0. The coordinator writes it and
    // calls update().
    std::vector<qsizetype> lineStartsUTF16{0};

    double ruleThickness() const { return thickness_; }
    void setRuleThickness(double thickness);

    // The 1-based line holding an offset (an offset outside the table still gives 1 to count).
    int lineNumber(qsizetype offset) const;
    // The numbers drawn now, in order.
    std::vector<Label> labels() const;

    // Numbers are right-aligned: their last digit ends 6 pt inside the ruler's edge.
    static double labelX(int number, double thickness, double digitWidth);
    static QFont labelFont();
    static double digitWidth();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void claimMargin(bool claim);
    void place();

    double thickness_ = 40;
    ObserverHandle layoutObserver_;
};

} // namespace zav
