#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zav {

// The most likely language of a text, as a BCP-47-style code ("en", "fr") and a probability in [0, 1].
struct LanguageHypothesis {
    QString language;
    double probability = 0;
    friend bool operator==(const LanguageHypothesis&, const LanguageHypothesis&) = default;
};

// Recognises the dominant language of a text. Implementations are stateless per call, so one
// instance may be shared; tests substitute a fixed answer.
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;
    // None when the text gives no usable evidence.
    virtual std::optional<LanguageHypothesis> dominantHypothesis(QStringView text) const = 0;
};

} // namespace zav
