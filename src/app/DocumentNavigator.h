#pragma once

#include "markdown/WikiLink.h"
#include "platform/TextRange.h"
#include "platform/ui/ObservableObject.h"

#include <QUrl>

#include <optional>
#include <variant>

namespace zav {

// A request from one window that another show a place in a document.
class DocumentNavigator : public ObservableObject {
    Q_OBJECT
public:
    // A place found in the text, such as a link occurrence.
    struct Reference {
        TextRange range;
        qsizetype line = 0;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    // A heading or block named by a wiki link.
    struct Anchor {
        WikiLink::Anchor anchor;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };
    // Equal only with the same case and equal payloads: a reference never equals an anchor.
    using Destination = std::variant<Reference, Anchor>;

    struct Request {
        qsizetype id = 0;
        QUrl url;
        Destination destination;
        friend bool operator==(const Request&, const Request&) = default;
    };

    using ObservableObject::ObservableObject;

    Observed<std::optional<Request>> request{this, "request"};
    Observed<qsizetype> counter{this, "counter", 0};
    Observed<qsizetype> pendingID{this, "pendingID", 0};
};

} // namespace zav
