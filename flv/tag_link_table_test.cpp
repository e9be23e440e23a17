/*
 * Fills link tables through Insert and checks that Lookup gives back the previous position for a
 * tag position, whatever order the links came in. Each test builds its own table, so no links
 * carry over.
 */
#include "flv/tag_link_table.h"

#include <gtest/gtest.h>

namespace {

TEST(TagLinkTableTest, LookupFindsTheLinkOfATag) {
    CTagLinkTable table;
    LONGLONG previous = -1;
    EXPECT_FALSE(table.Lookup(900, &previous));

    EXPECT_EQ(S_OK, table.Insert(300, 500));
    EXPECT_EQ(S_OK, table.Insert(700, 900));
    EXPECT_TRUE(table.Lookup(900, &previous));
    EXPECT_EQ(700, previous);
    EXPECT_TRUE(table.Lookup(500, &previous));
    EXPECT_EQ(300, previous);
    previous = -1;
    // 700 is in the table only as a previous position, so it must not match as a tag; the -1 shows
    // that a miss leaves the output alone.
    EXPECT_FALSE(table.Lookup(700, &previous));
    EXPECT_EQ(-1, previous);
}

TEST(TagLinkTableTest, KeepsOneLinkPerPreviousPositionInAnyInsertOrder) {
    CTagLinkTable table;
    EXPECT_EQ(S_OK, table.Insert(700, 900));
    EXPECT_EQ(S_OK, table.Insert(100, 200));  // in front of the head
    EXPECT_EQ(S_OK, table.Insert(400, 600));  // in the middle
    EXPECT_EQ(S_OK, table.Insert(800, 950));  // at the end
    EXPECT_EQ(S_OK, table.Insert(400, 650));  // same previous position: dropped
    EXPECT_EQ(S_OK, table.Insert(100, 250));  // same as the head: dropped
    EXPECT_EQ(4, table.Count());

    LONGLONG previous = 0;
    EXPECT_TRUE(table.Lookup(600, &previous));
    EXPECT_EQ(400, previous);
    // The first link for a previous position stays: 400 still belongs to 600, so 650 finds
    // nothing.
    EXPECT_FALSE(table.Lookup(650, &previous));
    EXPECT_FALSE(table.Lookup(250, &previous));
    EXPECT_TRUE(table.Lookup(950, &previous));
    EXPECT_EQ(800, previous);

    table.Clear();
    EXPECT_EQ(0, table.Count());
    EXPECT_FALSE(table.Lookup(600, &previous));
    EXPECT_EQ(S_OK, table.Insert(400, 600));  // usable again after Clear
    EXPECT_EQ(1, table.Count());
}

}  // namespace
