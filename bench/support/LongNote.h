#pragma once

// A long note the way people write one: chapters of prose (some paragraphs one long line, some
// wrapped), lists and tasks, a quote, a fenced code block, a table, links, emphasis and a few
// words outside ASCII, every chapter worded differently. The same text on every run.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

namespace zav::bench {

namespace longnote {

// A small fixed generator: the note must not change between runs or machines.
class Words {
public:
    QString next()
    {
        static const QStringList words = {QStringLiteral("the"), QStringLiteral("draft"), QStringLiteral("review"),
            QStringLiteral("meeting"), QStringLiteral("notes"), QStringLiteral("and"), QStringLiteral("a"),
            QStringLiteral("budget"), QStringLiteral("for"), QStringLiteral("next"), QStringLiteral("quarter"),
            QStringLiteral("with"), QStringLiteral("several"), QStringLiteral("open"), QStringLiteral("questions"),
            QStringLiteral("about"), QStringLiteral("caf\u00e9"), QStringLiteral("deadline"), QStringLiteral("team"),
            QStringLiteral("results"), QStringLiteral("of"), QStringLiteral("is"), QStringLiteral("still"),
            QStringLiteral("unclear"), QStringLiteral("so"), QStringLiteral("we"), QStringLiteral("agreed"),
            QStringLiteral("to"), QStringLiteral("follow"), QStringLiteral("up"), QStringLiteral("on"),
            QStringLiteral("Monday"), QStringLiteral("na\u00efve"), QStringLiteral("estimate"), QStringLiteral("in"),
            QStringLiteral("practice"), QStringLiteral("this"), QStringLiteral("means"), QStringLiteral("that"),
            QStringLiteral("reading"), QStringLiteral("list"), QStringLiteral("chapter"), QStringLiteral("idea"),
            QStringLiteral("sketch"), QStringLiteral("garden"), QStringLiteral("weather"), QStringLiteral("travel")};
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return words[qsizetype((state_ >> 33) % std::uint64_t(words.size()))];
    }

    // A sentence of `count` words, capitalised, now and then with emphasis, code or a link.
    QString sentence(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i) {
            QString word = next();
            if (i == 0)
                word[0] = word[0].toUpper();
            const auto kind = (state_ >> 20) % 29;
            if (i > 0 && kind == 0)
                word = QStringLiteral("**") + word + QStringLiteral("**");
            else if (i > 0 && kind == 1)
                word = QStringLiteral("*") + word + QStringLiteral("*");
            else if (i > 0 && kind == 2)
                word = QStringLiteral("`") + word + QStringLiteral("()`");
            else if (i > 0 && kind == 3)
                word = QStringLiteral("[%1](https://example.com/%1)").arg(word);
            s += (i > 0 ? QStringLiteral(" ") : QString()) + word;
        }
        return s + QStringLiteral(". ");
    }

    // A paragraph of `sentences` sentences, on one line or wrapped near 80 columns.
    QString paragraph(int sentences, bool wrapped)
    {
        QString text;
        for (int i = 0; i < sentences; ++i)
            text += sentence(6 + int((state_ >> 40) % 10));
        text = text.trimmed();
        if (wrapped) {
            qsizetype lineStart = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == u' ' && i - lineStart > 78) {
                    text[i] = u'\n';
                    lineStart = i + 1;
                }
            }
        }
        return text + QStringLiteral("\n\n");
    }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

inline QString chapter(Words& words, int number)
{
    QString text = QStringLiteral("## %1 %2\n\n").arg(number).arg(words.sentence(3).chopped(2));
    // The chapter's first paragraph: what a key typed "in the middle" of the note lands in.
    text += QStringLiteral("Opening remarks: ") + words.paragraph(3, false);
    text += words.paragraph(4, true);
    text += words.paragraph(2, false);
    text += QStringLiteral("- ") + words.sentence(7) + QStringLiteral("\n- ") + words.sentence(5)
        + QStringLiteral("\n  - ") + words.sentence(4) + QStringLiteral("\n- [x] ") + words.sentence(3)
        + QStringLiteral("\n- [ ] ") + words.sentence(4) + QStringLiteral("\n\n");
    text += QStringLiteral("> ") + words.sentence(9) + QStringLiteral("\n> ") + words.sentence(6) + QStringLiteral("\n\n");
    text += words.paragraph(3, true);
    text += QStringLiteral("```python\ndef step_%1(values):\n    total = sum(values) * %1\n"
                           "    return [v / total for v in values]\n```\n\n")
                .arg(number);
    text += QStringLiteral("| Item | Owner | Due |\n|------|-------|----:|\n| %1 | %2 | %3 |\n| %4 | %5 | %6 |\n\n")
                .arg(words.next(), words.next(), QString::number(number % 28 + 1), words.next(), words.next(),
                    QString::number(number % 12 + 1));
    text += QStringLiteral("1. ") + words.sentence(6) + QStringLiteral("\n2. ") + words.sentence(8)
        + QStringLiteral("\n\n");
    text += words.paragraph(5, number % 2 == 0);
    return text;
}

} // namespace longnote

// A note of about `units` UTF-16 units (whole chapters, never more than `units`).
inline const QString& longNote(qsizetype units)
{
    static std::map<qsizetype, QString> notes;
    auto found = notes.find(units);
    if (found != notes.end())
        return found->second;
    longnote::Words words;
    QString text = QStringLiteral("# Notes\n\n");
    for (int number = 1;; ++number) {
        const QString next = longnote::chapter(words, number);
        if (text.size() + next.size() > units)
            break;
        text += next;
    }
    return notes.emplace(units, text).first->second;
}

} // namespace zav::bench
