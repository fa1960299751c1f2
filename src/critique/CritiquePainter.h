#pragma once

#include "authorship/AuthorRun.h"
#include "authorship/AuthorshipPainter.h"
#include "critique/CritiqueFlag.h"
#include "critique/CritiqueTextSurface.h"
#include "themes/Theme.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zav {

// Shows critique flags in the live editor without touching the text storage: every flag but a
// long sentence is struck through with the rendering attribute "ZavCritiqueStrike" (its value
// is the line colour); long sentences and the struck text's dimmed colours are published as
// runs for the embedder to show. Works around the viewport, coalesces repaint requests into
// one main-queue turn and invalidates only the layout whose strikes changed. Main thread only.
class CritiquePainter : public QObject {
    Q_OBJECT
public:
    // The authorship painter's unit of what is painted, so both painters publish alike.
    using Stroke = AuthorshipPainter::Stroke;
    // Flags to paint, or none when they are not ready (the marks then stay as they are).
    using Source = std::function<std::optional<std::vector<CritiqueFlag>>()>;

    static const QString& strikeKey();

    explicit CritiquePainter(QObject* parent = nullptr);

    bool isEnabled = false;
    Theme theme;
    std::function<void()> onTint;
    std::function<void()> onFlags;

    void schedule(std::weak_ptr<CritiqueTextSurface> surface, Source source);
    void paint(CritiqueTextSurface& surface, const std::optional<std::vector<CritiqueFlag>>& flags);

    const std::vector<CritiqueFlag>& flags() const { return flags_; }
    const std::vector<Stroke>& tint() const { return tint_; }
    const std::vector<Stroke>& dim() const { return dim_; }
    const std::vector<Stroke>& painted() const { return painted_; }
    qsizetype paintedLength() const { return paintedLength_; }
    bool hasPainted() const { return hasPainted_; }
    bool isScheduled() const { return isScheduled_; }

    static std::optional<TextRange> dirtyRange(const std::vector<Stroke>& oldRuns, qsizetype oldLength, const std::vector<Stroke>& newRuns, qsizetype newLength, TextRange viewport);

private:
    std::vector<CritiqueFlag> flags_;
    std::vector<Stroke> tint_;
    std::vector<Stroke> dim_;
    std::vector<Stroke> painted_;
    qsizetype paintedLength_ = 0;
    bool hasPainted_ = false;
    bool isScheduled_ = false;
};

// The ranges the critique examines: `ranges` minus the text that reference authors wrote.
std::vector<TextRange> critiqueRanges(const std::vector<TextRange>& ranges, const std::vector<AuthorRun>& runs);

} // namespace zav
