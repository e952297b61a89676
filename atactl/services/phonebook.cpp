#include "services/phonebook.h"

#include "base/settings.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "services/mdbcli.h"

namespace atactl {
namespace {

constexpr const char* phonebook_file = "/var/lib/ipp/phonebook.db";
constexpr size_t longest_field = 31;

bool mdb_enable = false;

bool mdb_is_enable() {
    mdb_enable = setting_on("MDB_ENABLE");
    return mdb_enable;
}

phonebook_fields from_database(int index) {
    const auto record = mdb_getRecord("phonebook", index);
    const auto fields = record ? parse_mdb_record(*record, 2) : std::nullopt;
    if (!fields || fields->size() < 2)
        return {};
    return {cut(fields->front(), longest_field), cut(fields->back(), longest_field)};
}

std::string get_number_by_index(int index) {
    const auto item = find_by_index(ata_path(phonebook_file), index);
    if (!item) {
        ATA_SYS_ERROR();
        return "";
    }
    ATA_LOG("phone number:%s index=%d", item->fields.number.c_str(), index);
    return item->fields.number;
}

} // namespace

void open_phonebook() {
    if (!mdb_is_enable())
        init_phonebook(ata_path(phonebook_file), phonebook_capacity);
}

std::optional<phonebook_fields> phonebook_get_record_by_index(int index) {
    phonebook_fields entry =
        mdb_enable ? from_database(index) : phonebook_fields{.number = get_number_by_index(index)};
    if (entry.number.empty()) {
        ATA_FAILED();
        return std::nullopt;
    }
    return entry;
}

} // namespace atactl
