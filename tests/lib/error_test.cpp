/*
 * Checks how an error carries its causes: wrapping puts a message above the chain, appending puts
 * one below it, and the propagation macro hands a failure up through nested calls.
 */
#include "lib/error.h"

#include <gtest/gtest.h>

using tk::Error;

TEST(Error, TextJoinsTheChainOutermostFirst) {
    Error inner("disk I/O error");
    Error outer = inner.wrap("Gagal membuka /x/data.sqlite");
    EXPECT_EQ(outer.message(), "Gagal membuka /x/data.sqlite");
    EXPECT_EQ(outer.text(), "Gagal membuka /x/data.sqlite: disk I/O error");
    EXPECT_EQ(outer.wrap("Impor gagal").text(), "Impor gagal: Gagal membuka /x/data.sqlite: disk I/O error");
    EXPECT_EQ(outer.causes(), std::vector<std::string>{"disk I/O error"});
}

TEST(Error, CausedByAppendsBelow) {
    Error e("Gagal");
    e.caused_by("sebab 1").caused_by("sebab 2");
    EXPECT_EQ(e.text(), "Gagal: sebab 1: sebab 2");
}

namespace {
tk::Result<int> half(int v) {
    if (v % 2) return tk::fail("ganjil");
    return v / 2;
}
tk::Result<int> quarter(int v) {
    TK_ASSIGN(int h, half(v));
    TK_ASSIGN(int q, half(h));
    return q;
}
}  // namespace

TEST(Error, MacrosPropagateTheFirstFailure) {
    EXPECT_EQ(quarter(8).value(), 2);
    // 6 halves to 3, which is odd, so the second half call fails and quarter returns that error
    // before reaching its own return.
    EXPECT_EQ(quarter(6).error().text(), "ganjil");
}
