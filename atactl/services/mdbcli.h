// The client of the platform's database service: one text request on each connection. The whole
// program waits for the answer, so a service that stays silent is given up on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace atactl {

bool mdb_create(const std::string& db, const std::string& text);
bool mdb_add(const std::string& db, byte_view record);
bool mdb_delete(const std::string& db, int record_number);
bool mdb_update(const std::string& db, int record_number, byte_view record);

std::optional<int> mdb_search(const std::string& db, const std::string& field,
                              const std::string& text);
std::optional<int> mdb_getRecordNo(const std::string& db);
std::optional<int> mdb_getRecordNoByIndex(const std::string& db, const std::string& text,
                                          int index);

std::optional<bytes> mdb_getRecordByIndex(const std::string& db, const std::string& text,
                                          int index);
std::optional<bytes> mdb_getRecord(const std::string& db, int index);

// The record's first fields, at most that many. Nothing when one claims more than the record holds.
std::optional<std::vector<std::string>> parse_mdb_record(byte_view record, size_t most_fields);

} // namespace atactl
