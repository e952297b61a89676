#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/bytes.h"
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

    // The slots that a walk visits, the newest first.
    std::vector<int> visited() const {
        std::vector<int> slots;
        EXPECT_FALSE(enum_phonebook(path, [&](auto& item) {
            slots.push_back(item.slot);
            return false;
        }));
        return slots;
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

// A header, and entries that map a slot to its number and the next slot of the list.
std::string raw_phonebook(int count, int first_used,
                          const std::map<int, std::pair<int, int>>& entries, size_t slots = 201) {
    std::string image(slots * 256, '\0');
    byte_writer header;
    header.put(as_bytes("PHNBOOK\0"s)).le16(count).le16(first_used).le16(0);
    image.replace(0, header.size(), as_text(header.data()));
    for (const auto& [slot, entry] : entries) {
        byte_writer item;
        item.u8(1).zeros(3).le16(slot).le16(entry.second);
        item.text("n" + std::to_string(entry.first), 32).text(std::to_string(entry.first), 32);
        image.replace(slot * 256, item.size(), as_text(item.data()));
    }
    return image;
}

TEST_F(phonebook, a_lookup_follows_the_list_only_as_far_as_the_entry) {
    std::map<int, std::pair<int, int>> full;
    for (int slot = 1; slot <= 200; ++slot)
        full[slot] = {slot, slot < 200 ? slot + 1 : 0};
    const std::map<int, std::pair<int, int>> looped{{7, {7, 4}}, {4, {4, 9}}, {9, {9, 4}}};
    std::string freed = raw_phonebook(3, 7, {{7, {7, 2}}, {2, {2, 5}}, {5, {5, 0}}});
    freed[2 * 256] = 0; // slot 2 is marked free, and still on the list

    // The index is counted from the end of the list, by the count in the header.
    const struct {
        std::string image;
        int index;
        std::optional<std::string> number;
    } cases[] = {
        {raw_phonebook(201, 1, full), 200, "2"},
        {raw_phonebook(201, 1, full), 2, "200"},
        {raw_phonebook(201, 1, full), 1, std::nullopt}, // the list ends first
        {raw_phonebook(201, 1, full), 201, std::nullopt},
        {raw_phonebook(5, 7, looped), 5, "7"},
        {raw_phonebook(5, 7, looped), 3, "9"},
        {raw_phonebook(5, 7, looped), 2, std::nullopt}, // back at slot 4
        {raw_phonebook(3, 7, {{7, {7, 201}}}), 2, std::nullopt},
        {freed, 1, "5"},
        {freed, 2, "2"},
        {raw_phonebook(3, 7, {{7, {7, 8}}}, 8), 3, "7"},
        {raw_phonebook(3, 7, {{7, {7, 8}}}, 8), 2, std::nullopt}, // slot 8 is past the end
        {raw_phonebook(0, 7, {{7, {7, 0}}}), 1, std::nullopt},
        {raw_phonebook(1, 0, {{7, {7, 0}}}), 1, std::nullopt},
        {raw_phonebook(1, 7, {{7, {7, 0}}}), 0, std::nullopt},
    };
    for (const auto& [image, index, number] : cases) {
        root.write("/var/lib/ipp/phonebook.db", image);
        const auto item = find_by_index(path, index);
        EXPECT_EQ(item ? std::optional(item->fields.number) : std::nullopt, number) << index;
    }
}

// Slot 2 is marked free and still on the list, as when its removal was cut short: every walk goes
// on by its link to the entries beyond it.
TEST_F(phonebook, the_walks_pass_through_a_slot_marked_free) {
    std::string freed = raw_phonebook(3, 7, {{7, {7, 2}}, {2, {2, 5}}, {5, {5, 0}}});
    freed[2 * 256] = 0;
    root.write("/var/lib/ipp/phonebook.db", freed);
    EXPECT_EQ(visited(), (std::vector{7, 2, 5}));

    const struct {
        const char* what;
        std::optional<phonebook_item> found;
        int slot;
    } finds[] = {
        {"name n5", find_by_name(path, "n5"), 5},
        {"name n", find_by_name(path, "n"), 7},
        {"number 5", find_by_number(path, "5"), 5},
        {"number 2", find_by_number(path, "2"), 2},
        {"slot 5", find_by_no(path, 5), 5},
        {"slot 2", find_by_no(path, 2), 2},
        {"first free", enum_phonebook(path, [](auto& item) { return !item.in_use; }), 2},
    };
    for (const auto& [what, found, slot] : finds)
        EXPECT_EQ(found ? found->slot : 0, slot) << what;

    // A deleted slot leaves the list, heads the free list and is no longer counted.
    const struct {
        int slot;
        std::vector<int> left;
    } deletes[] = {{5, {7, 2}}, {7, {2, 5}}, {2, {7, 5}}};
    for (const auto& [slot, left] : deletes) {
        root.write("/var/lib/ipp/phonebook.db", freed);
        EXPECT_TRUE(delete_by_no(path, slot)) << slot;
        EXPECT_EQ(visited(), left) << slot;
        EXPECT_EQ(std::tuple(word(8), word(12), word(slot * 256), word(slot * 256 + 6)),
                  std::tuple(2, slot, 0, 0))
            << slot;
    }
    expect_consistent(3); // after slot 2 left the list, the flags and the lists agree again
}

// Damage further down the list than the entry wanted does not matter: a walk that comes back to a
// slot, or is led out of the file, ends there.
TEST_F(phonebook, a_walk_finds_the_entries_ahead_of_damage_in_the_list) {
    const std::string out_of_range = raw_phonebook(2, 7, {{7, {7, 201}}});
    const std::string looped = raw_phonebook(5, 7, {{7, {7, 4}}, {4, {4, 9}}, {9, {9, 4}}});
    const std::string short_file = raw_phonebook(2, 7, {{7, {7, 8}}}, 8);
    const std::string back_to_head = raw_phonebook(2, 7, {{7, {7, 4}}, {4, {4, 7}}});
    const struct {
        const std::string& image;
        std::vector<int> slots;
    } walks[] = {
        {out_of_range, {7}},
        {looped, {7, 4, 9}},
        {short_file, {7}},
        {back_to_head, {7, 4}},
    };
    for (const auto& [image, slots] : walks) {
        root.write("/var/lib/ipp/phonebook.db", image);
        EXPECT_EQ(visited(), slots) << slots.size();
    }

    const struct {
        const char* what;
        const std::string& image;
        std::function<std::optional<phonebook_item>()> find;
        int slot;
    } finds[] = {
        {"slot 7 ahead of 201", out_of_range, [&] { return find_by_no(path, 7); }, 7},
        {"number 7 ahead of 201", out_of_range, [&] { return find_by_number(path, "7"); }, 7},
        {"name n ahead of 201", out_of_range, [&] { return find_by_name(path, "n"); }, 7},
        {"number 8, not there", out_of_range, [&] { return find_by_number(path, "8"); }, 0},
        {"slot 9 ahead of the loop", looped, [&] { return find_by_no(path, 9); }, 9},
        {"number 4 ahead of the loop", looped, [&] { return find_by_number(path, "4"); }, 4},
        {"name n9 ahead of the loop", looped, [&] { return find_by_name(path, "n9"); }, 9},
        {"slot 5, not on the loop", looped, [&] { return find_by_no(path, 5); }, 0},
        {"number 7 ahead of the end", short_file, [&] { return find_by_number(path, "7"); }, 7},
        {"slot 8, past the end", short_file, [&] { return find_by_no(path, 8); }, 0},
    };
    for (const auto& [what, image, find, slot] : finds) {
        root.write("/var/lib/ipp/phonebook.db", image);
        const auto found = find();
        EXPECT_EQ(found ? found->slot : 0, slot) << what;
    }

    // A delete finds the entry and the one before it by the same walk. The newest entry has none
    // before it, even when the list comes back to it.
    const struct {
        const std::string& image;
        int slot;
        std::vector<int> left; // the walk after it
        int first_used;
    } deletes[] = {
        {out_of_range, 7, {}, 201},
        {looped, 9, {7, 4}, 7},
        {back_to_head, 7, {4, 7}, 4},
        {back_to_head, 4, {7}, 7},
    };
    for (const auto& [image, slot, left, first_used] : deletes) {
        root.write("/var/lib/ipp/phonebook.db", image);
        ASSERT_TRUE(delete_by_no(path, slot)) << slot;
        EXPECT_EQ(std::tuple(word(8), word(10), word(12), word(slot * 256)),
                  std::tuple(image == looped ? 4 : 1, first_used, slot, 0))
            << slot;
        EXPECT_EQ(visited(), left) << slot; // nothing, once the header leads out of the file
    }
    root.write("/var/lib/ipp/phonebook.db", looped);
    EXPECT_FALSE(delete_by_no(path, 5)); // not on the walk
    EXPECT_EQ(read_file(path), looped);
}

TEST_F(phonebook, adding_prints_the_slot_sizes_the_free_slot_and_the_new_head) {
    init_phonebook(path, 200);
    const auto printed = [&](const char* number) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(add_item(path, {.number = number}));
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(printed("123"), "record_len:256, bkhdr_len:256\nfirst_no_use:1, phone_len:3\n"
                              "first_used:1 \n");
    EXPECT_EQ(printed("12345"), "record_len:256, bkhdr_len:256\nfirst_no_use:2, phone_len:5\n"
                                "first_used:2 \n");
}

TEST_F(phonebook, a_slot_is_read_whole_and_the_header_whatever_it_holds) {
    EXPECT_EQ(get_item(path, 0), std::nullopt);
    const std::string image = "JUNK" + std::string(252, '\0') + std::string(256, 'e') + "short";
    root.write("/var/lib/ipp/phonebook.db", image);
    EXPECT_EQ(get_item(path, 0), image.substr(0, 256));
    EXPECT_EQ(get_item(path, 1), std::string(256, 'e'));
    for (const int beyond : {2, 3, 201, -1})
        EXPECT_EQ(get_item(path, beyond), std::nullopt) << beyond;
}

// A power cut must leave the old phonebook or the new one, never the lists half changed.
TEST_F(phonebook, a_change_replaces_the_file_at_one_stroke) {
    init_phonebook(path, 200);
    const unique_fd before(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(add_item(path, {.number = "1"}));
    char count = 1;
    EXPECT_EQ(::pread(before.get(), &count, 1, 8), 1);
    EXPECT_EQ(count, 0) << "the old file was written over";
    EXPECT_EQ(word(8), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ata_path("/var/lib/ipp")),
                            std::filesystem::directory_iterator()),
              1);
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
