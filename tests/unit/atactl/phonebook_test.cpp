#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sockets.h"
#include "services/mdbcli.h"
#include "services/phbook.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

using namespace std::string_literals;

struct phonebook : testing::Test {
    temp_root root;
    std::string path = ata_path("/var/lib/ipp/phonebook.db");

    std::string image() const { return read_file(path).value(); }

    int word(size_t offset) const { return byte_reader(as_bytes(image().substr(offset))).le16(); }

    // Every slot must be on the one list that its flag names, and the count must be right.
    void expect_consistent(size_t slots) const {
        std::set<int> seen;
        for (const int in_use : {1, 0}) {
            for (int slot = word(in_use ? 10 : 12); slot != 0; slot = word(slot * 256 + 6)) {
                ASSERT_TRUE(seen.insert(slot).second);
                EXPECT_EQ(std::pair(word(slot * 256), word(slot * 256 + 4)),
                          std::pair(in_use, slot));
            }
            EXPECT_EQ(seen.size(), in_use ? word(8) : slots);
        }
    }

    std::string numbers() const {
        std::string all;
        for (int index = 1; const auto item = find_by_index(path, index); ++index)
            all += item->fields.number;
        return all;
    }
};

TEST_F(phonebook, the_layout_of_the_file) {
    EXPECT_FALSE(init_phonebook(path, 201));
    ASSERT_TRUE(init_phonebook(path, 200));
    EXPECT_EQ(image().size(), 201U * 256);
    EXPECT_EQ(image().substr(0, 256), "PHNBOOK\0\0\0\0\0\1\0"s + std::string(242, '\0'));
    expect_consistent(200);

    ASSERT_TRUE(add_item(path, {"n", "1", "3", "4", "5"}));
    std::string slot = "\1\0\0\0\1\0\0\0"s;
    for (const char field : {'n', '1', '3', '4'})
        slot += field + std::string(31, '\0');
    EXPECT_EQ(image().substr(256, 256), slot + '5' + std::string(119, '\0'));
}

TEST_F(phonebook, editing_keeps_both_lists_consistent) {
    init_phonebook(path, 4);
    for (const char* number : {"1", "2", "3", "4"})
        ASSERT_TRUE(add_item(path, {.number = number}));
    EXPECT_FALSE(add_item(path, {.number = "5"}));
    EXPECT_EQ(numbers(), "1234");

    for (const auto& [slot, left] : {std::pair{2, "134"}, {4, "13"}, {1, "3"}}) {
        EXPECT_TRUE(delete_by_no(path, slot));
        EXPECT_FALSE(delete_by_no(path, slot));
        EXPECT_EQ(numbers(), left);
        expect_consistent(4);
    }
    EXPECT_FALSE(add_item(path, {.name = "no number"}));
    EXPECT_FALSE(add_item(path, {.number = std::string(32, '1')}));
    EXPECT_TRUE(add_item(path, {"Robert", "6"}));
    EXPECT_EQ(find_by_name(path, "Rob").value().slot, 1);

    EXPECT_TRUE(edit_item(path, 3, {.number = "7"}));
    EXPECT_FALSE(edit_item(path, 3, {.fifth = std::string(120, 'x')}));
    EXPECT_FALSE(edit_item(path, 2, {.number = "8"}));
    EXPECT_EQ(find_by_number(path, "7").value().fields.name, "3");
    EXPECT_EQ(numbers(), "76");
    expect_consistent(4);
}

TEST_F(phonebook, a_valid_file_is_kept_and_each_damaged_one_is_renamed_aside) {
    init_phonebook(path, 200);
    add_item(path, {.number = "1"});
    init_phonebook(path, 200);
    EXPECT_EQ(numbers(), "1");

    std::string wrong_head = image();
    wrong_head[10] = static_cast<char>(201);
    for (const std::string& damaged : {wrong_head, "PHNBOOK!"s}) {
        root.write("/var/lib/ipp/phonebook.db", damaged);
        ASSERT_TRUE(init_phonebook(path, 200));
        EXPECT_EQ(numbers(), "");
    }
    EXPECT_EQ(read_file(path + ".damaged"), wrong_head);
    EXPECT_EQ(read_file(path + ".damaged2"), "PHNBOOK!");
}

TEST(database, requests_and_answers) {
    temp_root root;
    const std::string path = ata_path("/tmp/mdb.str");
    const unique_fd listener = open_socket(AF_UNIX, SOCK_STREAM);
    ASSERT_TRUE(make_parent_folders(path) && bind_path(listener.get(), path));
    ::listen(listener.get(), 1);

    std::string requests;
    std::thread service([&] {
        for (const char* answer : {"0", "0", "1", "", "17", "3", "", "record"}) {
            const unique_fd client(::accept(listener.get(), nullptr, nullptr));
            char request[64];
            requests.append(request, std::max<ssize_t>(::read(client.get(), request, 64), 0));
            write_all(client.get(), answer);
        }
    });
    EXPECT_TRUE(mdb_create("db", "x"));
    EXPECT_TRUE(mdb_add("db", as_bytes("\1\0a"s)));
    EXPECT_FALSE(mdb_delete("db", 4));
    EXPECT_FALSE(mdb_update("db", 5, as_bytes("r")));
    EXPECT_EQ(mdb_search("db", "name", "Bob"), 17);
    EXPECT_EQ(mdb_getRecordNo("db"), 3);
    EXPECT_EQ(mdb_getRecordNoByIndex("db", "name", 2), std::nullopt);
    EXPECT_EQ(mdb_getRecordByIndex("db", "name", 2), to_bytes(as_bytes("record")));
    service.join();
    EXPECT_EQ(requests, "db c x\ndb a \1\0a\ndb d 4\ndb u 5 rdb s name Bob\ndb n \ndb c name 2\n"
                        "db g name 2\n"s);
}

} // namespace
} // namespace atactl
