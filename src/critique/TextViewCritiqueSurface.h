#pragma once

#include "critique/CritiqueTextSurface.h"

#include <QPointer>

namespace zav {

class TextView;

// The critique painter's view of the editor's text system: the text view's storage colours and
// its layout manager's rendering attributes and viewport. Holds the view weakly; once the view
// is gone it reports no text system and changes nothing.
class TextViewCritiqueSurface final : public CritiqueTextSurface {
public:
    static inline const QString focusStashedColorKey = QStringLiteral("zavFocusStashedColor");

    explicit TextViewCritiqueSurface(TextView* view);

    bool hasTextSystem() const override;
    qsizetype textLength() const override;
    QString text() const override;
    std::vector<ColourRun> colourRuns(TextRange range) const override;
    std::optional<TextRange> viewportRange() const override;
    void addRenderingAttribute(TextRange range, const QString& name, const QVariant& value) override;
    void removeRenderingAttribute(TextRange range, const QString& name) override;
    std::vector<std::pair<TextRange, QVariant>> renderingAttributeRuns(const QString& name, TextRange range) const override;
    void invalidateLayout(TextRange range) override;

private:
    QPointer<TextView> view_;
};

} // namespace zav
