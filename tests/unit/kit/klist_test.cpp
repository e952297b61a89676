/*
 * Checks how the list orders, refuses, walks and removes items, and how obj_header searches for a
 * parent. Sorted lists are filled with klist_insert and unordered ones with the two pushes, and
 * each kind refuses the other's calls.
 */
#include "kit/klist.h"

#include <gtest/gtest.h>

#include "kit/obj_header.h"

namespace sipua {
namespace {

// Ordered by the first letter alone, so that equal keys can be told apart.
int initial_cmp(const std::string& item, const std::string& key) {
    return order_of(item[0], key[0]);
}

std::unique_ptr<std::string> item(const char* text) {
    return std::make_unique<std::string>(text);
}

std::string joined(const klist<std::string>& list) {
    std::string all;
    for (const std::string& each : list)
        all += each + " ";
    return all;
}

TEST(klist, equal_keys_keep_their_order_of_arrival) {
    // 5a arrives before 5b and stays before it in both directions, so a descending list is not
    // just an ascending one reversed.
    for (const auto& [kind, order] : {std::pair{klist_kind::ascending, "3 5a 5b 7 "},
                                      std::pair{klist_kind::descending, "7 5a 5b 3 "}}) {
        klist<std::string> list(kind, initial_cmp);
        for (const char* text : {"5a", "7", "5b", "3"})
            klist_insert(list, item(text));
        EXPECT_FALSE(klist_push(list, item("1")));
        EXPECT_FALSE(klist_push_back(list, item("1")));
        EXPECT_EQ(joined(list), order);
    }
}

TEST(klist, adding_walking_and_removing) {
    klist<std::string> list(klist_kind::unordered, initial_cmp);
    // The list takes the item over but keeps it at the same address, so these pointers can
    // identify items later.
    const std::string* middle = klist_push_back(list, item("b1"));
    const std::string* last = klist_push_back(list, item("b2"));
    klist_push(list, item("a"));
    EXPECT_FALSE(klist_insert(list, item("c")));

    EXPECT_EQ(klist_next(list, *middle), last);
    EXPECT_EQ(klist_next(list, *last), nullptr);
    // This string equals a stored item but is not that object, so it has no successor: the
    // position goes by identity, not by key.
    EXPECT_EQ(klist_next(list, std::string("a")), nullptr);
    int visited = 0;
    // The callback returns 0 and then 1; the first nonzero result stops the walk, after two of
    // three items.
    EXPECT_FALSE(klist_do(list, [&](const std::string&) { return visited++; }));
    EXPECT_EQ(visited, 2);

    EXPECT_FALSE(klist_delete(list, std::string("x")));
    // Both b1 and b2 match this key, and only the first is removed.
    EXPECT_TRUE(klist_delete(list, std::string("b")));
    EXPECT_EQ(joined(list), "a b2 ");
    EXPECT_EQ(klist_pop_back(list).get(), last);
    EXPECT_EQ(*klist_pop(list), "a");
    EXPECT_EQ(klist_pop(list), nullptr);
}

TEST(obj_header, the_search_for_a_parent_starts_at_the_object_and_ignores_case) {
    obj_header root("app", nullptr);
    obj_header middle("line", &root);
    obj_header leaf("call", &middle);
    EXPECT_EQ(obj_find_parent(&leaf, "app"), &root);
    EXPECT_EQ(obj_find_parent(&middle, "LINE"), &middle);
    EXPECT_EQ(obj_find_parent(&middle, "call"), nullptr);
}

} // namespace
} // namespace sipua
