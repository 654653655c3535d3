#include "db/connection.h"

#include <gtest/gtest.h>

#include "support/test_project.h"

using namespace tk;

TEST(StatementCache, ReusedStatementStartsFreshAndNestedUseGetsItsOwn) {
    tk::testing::TestProject p;
    p.exec("INSERT INTO setting(key, value) VALUES ('a', '1'), ('b', '2')");
    const char* sql = "SELECT value FROM setting WHERE key = ?1";
    const void* first = nullptr;
    const void* second = nullptr;
    {
        auto st = p.conn().prepare_cached(sql).value();
        st.bind(1, "a");
        ASSERT_TRUE(st.step().value());
        first = &st.raw();
        // The same text while the first is still open: a second statement,
        // so the outer iteration is not disturbed.
        auto inner = p.conn().prepare_cached(sql).value();
        second = &inner.raw();
        EXPECT_NE(second, first);
        inner.bind(1, "b");
        ASSERT_TRUE(inner.step().value());
        EXPECT_EQ(inner.text(0).value(), "2");
        EXPECT_EQ(st.text(0).value(), "1");
    }
    auto again = p.conn().prepare_cached(sql).value();
    EXPECT_TRUE(&again.raw() == first || &again.raw() == second);
    // Bindings were cleared on return: an unbound ?1 is NULL and matches nothing.
    EXPECT_FALSE(again.step().value());
    again.reset().value();
    again.bind(1, "b");
    ASSERT_TRUE(again.step().value());
    EXPECT_EQ(again.text(0).value(), "2");
}
