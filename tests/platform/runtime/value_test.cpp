/*
 * Pins the rules that code holding rt values depends on: integers and doubles are distinct kinds,
 * maps keep the order in which keys were added, and a changed copy leaves its source alone.
 */
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <gtest/gtest.h>

using rt::List;
using rt::Map;
using rt::Value;

TEST(Value, IntAndDoubleStayDistinct) {
    EXPECT_TRUE(Value(5).isInt());
    EXPECT_TRUE(Value(5.0).isDouble());
    EXPECT_NE(Value(5), Value(5.0));
    EXPECT_EQ(Value(5).asNumber(), 5.0);
    EXPECT_THROW(Value(5).asDouble(), rt::TypeError);
    EXPECT_THROW(Value("5").asNumber(), rt::TypeError);
}

TEST(Value, MapKeepsInsertionOrderAcrossReplaceAndRemove) {
    Map m{{"b", 1}, {"a", 2}, {"c", 3}};
    // Replacing a leaves it in place, while b, removed and inserted again, goes to the end: b, a,
    // c becomes a, c, b.
    m.insert("a", 20);
    m.remove("b");
    m.insert("b", 10);
    EXPECT_EQ(m.keys(), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(m.value("a"), Value(20));
    EXPECT_TRUE(m.value("missing").isNull());
    EXPECT_EQ(m.find("missing"), nullptr);
}

TEST(Value, LargeMapsStayOrderedAndFindable) {
    Map m;
    // Keys run from k99 down to k0, so insertion order cannot pass for sorted order; k50 arrives
    // when i is 49.
    for (int i = 0; i < 100; ++i) m.insert(QStringLiteral("k%1").arg(99 - i), i);
    m.remove("k50");
    m.insert("k99", -1);
    ASSERT_EQ(m.size(), 99);
    EXPECT_EQ(m.keys().first(), "k99");
    EXPECT_EQ(m.value("k99"), Value(-1));
    EXPECT_EQ(m.value("k0"), Value(99));
    EXPECT_FALSE(m.contains("k50"));
}

TEST(Value, CopiesDoNotShareChanges) {
    List a{1, 2};
    List b = a;
    b.append(3);
    b[0] = Value("x");
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a[0], Value(1));
    Map m{{"k", 1}};
    Value v(m);
    v.asMap().insert("k", 2);
    EXPECT_EQ(m.value("k"), Value(1));
    EXPECT_EQ(v.asMap().value("k"), Value(2));
}

TEST(Value, MapEqualityIncludesKeyOrder) {
    EXPECT_EQ((Map{{"a", 1}, {"b", List{1.5}}}), (Map{{"a", 1}, {"b", List{1.5}}}));
    EXPECT_NE((Map{{"a", 1}, {"b", 2}}), (Map{{"b", 2}, {"a", 1}}));
}
