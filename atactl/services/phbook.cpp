#include "services/phbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdio>

#include "platform/bytes.h"
#include "platform/debug_log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace atactl {
namespace {

constexpr size_t slot_size = 256;
constexpr size_t field_size = 32;
constexpr size_t fifth_field_size = 120;
constexpr std::string_view magic{"PHNBOOK\0", 8};
constexpr mode_t owner_only = 0600;

struct phonebook_header {
    int count = 0;
    int first_used = 0;
    int first_free = 0;
};

// The whole file is small enough to hold. Every change replaces it at one stroke, so that a power
// cut cannot leave the two lists at odds.
struct phonebook {
    phonebook_header header;
    std::string image;
};

// Whatever the slot holds, marked or not.
phonebook_header parse_header(std::string_view slot) {
    byte_reader in(as_bytes(slot));
    in.skip(magic.size());
    return {in.le16(), in.le16(), in.le16()};
}

std::optional<phonebook> parse_phonebook(std::string image) {
    const phonebook_header header = parse_header(image);
    if (!image.starts_with(magic) || image.size() < slot_size ||
        header.first_used > phonebook_capacity)
        return std::nullopt;
    return phonebook{header, std::move(image)};
}

std::optional<phonebook> load(const std::string& path) {
    auto image = read_file(path);
    return image ? parse_phonebook(std::move(*image)) : std::nullopt;
}

void put_slot(phonebook& book, int slot, byte_writer& content) {
    content.zeros(slot_size - content.size());
    book.image.replace(slot * slot_size, slot_size, as_text(content.data()));
}

bool store(const std::string& path, phonebook& book) {
    byte_writer out;
    out.put(magic)
        .le16(book.header.count)
        .le16(book.header.first_used)
        .le16(book.header.first_free);
    put_slot(book, 0, out);
    if (replace_file(path, book.image, owner_only))
        return true;
    ATA_SYS_ERROR();
    return false;
}

phonebook_item parse_item(std::string_view bytes, int slot) {
    byte_reader in(as_bytes(bytes));
    phonebook_item item{in.u8() != 0, slot};
    in.skip(5); // padding, and the slot's own number
    item.next = in.le16();
    const auto field = [&](size_t size) { return cut(in.text(size), size - 1); };
    item.fields = {field(field_size), field(field_size), field(field_size), field(field_size),
                   field(fifth_field_size)};
    return item;
}

std::optional<phonebook_item> read_item(const phonebook& book, int slot) {
    if (slot < 1 || slot > phonebook_capacity || book.image.size() < (slot + 1) * slot_size)
        return std::nullopt;
    return parse_item(std::string_view(book.image).substr(slot * slot_size, slot_size), slot);
}

void log_damaged_list() {
    ATA_LOG("the phonebook's list of entries is damaged");
}

void put_item(phonebook& book, const phonebook_item& item) {
    const phonebook_fields& fields = item.fields;
    byte_writer out;
    out.u8(item.in_use).zeros(3).le16(item.slot).le16(item.next);
    for (const std::string* text : {&fields.name, &fields.number, &fields.third, &fields.fourth})
        out.text(*text, field_size);
    put_slot(book, item.slot, out.text(fields.fifth, fifth_field_size));
}

// Visits the list of entries from its head, the newest first, until the visitor says true, and
// gives that entry. A slot is followed by its link whatever its flag says. The walk ends where the
// list does, where it leads to a slot that cannot be read, and where it comes back to a slot.
template <typename Reader>
std::optional<phonebook_item> walk_list(int head, const Reader& read, const item_test& stop) {
    std::bitset<phonebook_capacity + 1> passed;
    for (int slot = head; slot != 0;) {
        auto item = read(slot);
        if (!item)
            return std::nullopt;
        if (passed[slot]) {
            log_damaged_list();
            return std::nullopt;
        }
        if (stop(*item))
            return item;
        passed[slot] = true;
        slot = item->next;
    }
    return std::nullopt;
}

std::optional<phonebook_item> first_item(const phonebook& book, const item_test& wanted) {
    const auto read = [&](int slot) {
        auto item = read_item(book, slot);
        if (!item)
            log_damaged_list();
        return item;
    };
    return walk_list(book.header.first_used, read, wanted);
}

item_test is_slot(int slot) {
    return [slot](const phonebook_item& item) { return item.slot == slot; };
}

item_test is_prev_item(int slot) {
    return [slot](const phonebook_item& item) { return item.next == slot; };
}

bool can_be_stored(const phonebook_fields& fields) {
    const size_t longest = std::max(
        {fields.name.size(), fields.number.size(), fields.third.size(), fields.fourth.size()});
    return !fields.number.empty() && longest < field_size && fields.fifth.size() < fifth_field_size;
}

// Under a name that no earlier damaged file has.
bool rename_aside(const std::string& path) {
    std::string aside = path + ".damaged";
    for (int number = 2; ::access(aside.c_str(), F_OK) == 0; ++number)
        aside = strfmt("%s.damaged%d", path.c_str(), number);
    ATA_LOG("the phonebook is damaged, and is kept as %s", aside.c_str());
    return std::rename(path.c_str(), aside.c_str()) == 0;
}

} // namespace

bool init_phonebook(const std::string& path, int entries) {
    if (entries < 1 || entries > phonebook_capacity) {
        errno = EINVAL;
        ATA_SYS_ERROR();
        return false;
    }
    const auto image = read_file(path);
    if (image && parse_phonebook(*image))
        return true;
    const bool way_is_clear =
        image ? image->empty() || rename_aside(path) : errno == ENOENT && make_parent_folders(path);
    if (!way_is_clear) {
        ATA_SYS_ERROR();
        return false;
    }
    phonebook book{{0, 0, 1}, std::string((entries + 1) * slot_size, '\0')};
    for (int slot = 1; slot <= entries; ++slot)
        put_item(book, {false, slot, slot < entries ? slot + 1 : 0});
    return store(path, book);
}

std::optional<std::string> get_item(const std::string& path, int slot) {
    const unique_fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    std::string bytes(slot_size, '\0');
    ssize_t got = -1;
    errno = EINVAL;
    if (slot >= 0 && slot <= phonebook_capacity)
        got = ::pread(file.get(), bytes.data(), slot_size, static_cast<off_t>(slot * slot_size));
    if (got == static_cast<ssize_t>(slot_size))
        return bytes;
    if (got >= 0)
        errno = ENODATA; // the file ends within the slot, or before it
    ATA_SYS_ERROR();
    return std::nullopt;
}

// Follows the list of entries only as far as the one wanted, slot by slot, so that damage further
// down the list does not matter.
std::optional<phonebook_item> find_by_index(const std::string& path, int index) {
    const auto header_slot = get_item(path, 0);
    if (!header_slot)
        return std::nullopt;
    const phonebook_header header = parse_header(*header_slot);
    if (header.first_used == 0 || index < 1 || index > phonebook_capacity || index > header.count)
        return std::nullopt;
    const auto read = [&](int slot) -> std::optional<phonebook_item> {
        const auto bytes = get_item(path, slot);
        return bytes ? std::optional(parse_item(*bytes, slot)) : std::nullopt;
    };
    int position = 0;
    return walk_list(header.first_used, read,
                     [&](auto&) { return ++position == header.count - index + 1; });
}

std::optional<phonebook_item> enum_phonebook(const std::string& path, const item_test& stop) {
    const auto book = load(path);
    return book ? first_item(*book, stop) : std::nullopt;
}

std::optional<phonebook_item> find_by_name(const std::string& path, std::string_view beginning) {
    return enum_phonebook(path,
                          [&](auto& item) { return item.fields.name.starts_with(beginning); });
}

std::optional<phonebook_item> find_by_number(const std::string& path, std::string_view number) {
    return enum_phonebook(path, [&](auto& item) { return item.fields.number == number; });
}

std::optional<phonebook_item> find_by_no(const std::string& path, int slot) {
    return enum_phonebook(path, is_slot(slot));
}

bool add_item(const std::string& path, phonebook_fields fields) {
    if (fields.name.empty())
        fields.name = fields.number;
    auto book = load(path);
    if (!book || !can_be_stored(fields))
        return false;
    phonebook_header& header = book->header;
    write_all(STDERR_FILENO, strfmt("record_len:%zu, bkhdr_len:%zu\n", slot_size, slot_size));
    write_all(STDERR_FILENO,
              strfmt("first_no_use:%d, phone_len:%zu\n", header.first_free, fields.number.size()));
    const auto vacant = read_item(*book, header.first_free);
    if (!vacant || vacant->in_use)
        return false;
    put_item(*book, {true, vacant->slot, header.first_used, std::move(fields)});
    header = {header.count + 1, vacant->slot, vacant->next};
    write_all(STDERR_FILENO, strfmt("first_used:%d \n", header.first_used));
    return store(path, *book);
}

bool edit_item(const std::string& path, int slot, const phonebook_changes& changes) {
    auto book = load(path);
    if (!book)
        return false;
    auto item = read_item(*book, slot);
    if (!item || !item->in_use)
        return false;
    const phonebook_fields old = item->fields;
    item->fields = {changes.name.value_or(old.name), changes.number.value_or(old.number),
                    changes.third.value_or(old.third), changes.fourth.value_or(old.fourth),
                    changes.fifth.value_or(old.fifth)};
    if (!can_be_stored(item->fields))
        return false;
    put_item(*book, *item);
    return store(path, *book);
}

bool delete_by_no(const std::string& path, int slot) {
    auto book = load(path);
    if (!book)
        return false;
    const auto item = first_item(*book, is_slot(slot));
    if (!item)
        return false;
    phonebook_header& header = book->header;
    // The newest entry has nothing before it, even on a list that comes back to it.
    if (auto previous =
            slot == header.first_used ? std::nullopt : first_item(*book, is_prev_item(slot))) {
        previous->next = item->next;
        put_item(*book, *previous);
    } else {
        header.first_used = item->next;
    }
    put_item(*book, {false, slot, header.first_free});
    header.first_free = slot;
    header.count = std::max(header.count - 1, 0);
    return store(path, *book);
}

} // namespace atactl
