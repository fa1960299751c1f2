/*
 * Pins down equality of navigation destinations and requests, which compare by value: the kind of
 * destination, its payload and the request's id all count.
 */
#include "app/DocumentNavigator.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(DocumentNavigator, DestinationsCompareByCaseAndPayload)
{
    using Nav = DocumentNavigator;
    EXPECT_NE(Nav::Destination(Nav::Reference{}), Nav::Destination(Nav::Anchor{}));
    EXPECT_NE(Nav::Destination(Nav::Reference{{3, 2}, 1}), Nav::Destination(Nav::Reference{{3, 2}, 2}));
    // Both anchors carry the text "Intro", so the kind alone must tell them apart.
    EXPECT_NE(Nav::Destination(Nav::Anchor{WikiLink::Anchor::heading("Intro")}),
              Nav::Destination(Nav::Anchor{WikiLink::Anchor::block("Intro")}));
    EXPECT_EQ(Nav::Destination(Nav::Anchor{WikiLink::Anchor::heading("Intro")}),
              Nav::Destination(Nav::Anchor{WikiLink::Anchor::heading("Intro")}));
    const Nav::Request a{1, QUrl::fromLocalFile("/n.md"), Nav::Reference{{0, 1}, 0}};
    auto b = a;
    EXPECT_EQ(a, b);
    // The copy shares URL and destination; changing the id from 1 to 2 is enough to break
    // equality.
    b.id = 2;
    EXPECT_NE(a, b);
}
