#pragma once

#include <QString>

namespace zav {

// What auto-pairing does with one typed string.
struct AutoPairAction {
    enum class Kind {
        skipOver,      // move the caret over the closer already there (`count` units)
        upgrade,       // turn single markers around the caret into double ones (`marker`)
        insertPair,    // insert `open` and `close` with the caret between
        wrapSelection, // put `open` and `close` around the selection
        closeFence,    // insert the typed character and then `tail`, a closing fence line
        none,          // the typed string goes in as usual
    };

    Kind kind = Kind::none;
    qsizetype count = 0;
    QString open;  // the opener, the upgraded marker, or the fence tail
    QString close;

    static AutoPairAction skipOver(qsizetype count) { return {Kind::skipOver, count, {}, {}}; }
    static AutoPairAction upgrade(const QString& marker) { return {Kind::upgrade, 0, marker, {}}; }
    static AutoPairAction insertPair(const QString& open, const QString& close) { return {Kind::insertPair, 0, open, close}; }
    static AutoPairAction wrapSelection(const QString& open, const QString& close) { return {Kind::wrapSelection, 0, open, close}; }
    static AutoPairAction closeFence(const QString& tail) { return {Kind::closeFence, 0, tail, {}}; }
    static AutoPairAction none() { return {}; }

    const QString& marker() const { return open; }
    const QString& tail() const { return open; }

    friend bool operator==(const AutoPairAction&, const AutoPairAction&) = default;
};

} // namespace zav
