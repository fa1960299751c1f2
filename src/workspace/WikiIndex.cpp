/*
 * Hashes a mention over the same fields its defaulted equality compares, so equal mentions hash
 * alike.
 */
#include "workspace/WikiIndex.h"

namespace zav {

size_t qHash(const WikiIndex::Mention& mention, size_t seed)
{
    size_t h = qHashMulti(seed, mention.source, mention.line, mention.excerpt, mention.highlight.location,
                          mention.highlight.length);
    h = qHash(mention.link, h);
    // Presence goes in first, since an absent note adds no URL.
    h = qHashMulti(h, mention.resolved.has_value());
    return mention.resolved ? qHashMulti(h, *mention.resolved) : h;
}

} // namespace zav
