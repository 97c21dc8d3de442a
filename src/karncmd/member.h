// The checks on a member of a bag from another system, and the names that
// members and files go by.
#pragma once

#include <cstdint>
#include <string>

#include "karncmd/refusal.h"
#include "karncmd/zipholder.h"

namespace karncmd {

// A Karn is a few kilobytes; no member of a bag is taken above this.
constexpr std::uint64_t kMaxMemberSize = std::uint64_t{1024} * 1024;

// A name DOS could hold in a directory: 1-8 characters, optionally "." and
// 1-3 more, none of the characters DOS forbids, not a device, not one of our
// temporaries.
bool IsPlainDosName(const std::string& name);
// The last component of a member's name ("A/B/K1.E05" gives "K1.E05"; a
// trailing separator is not a component).
std::string LastComponent(const std::string& memberName);
// The name with control characters shown as "?", fit for the console.
std::string Printable(const std::string& text);
// Why member `index` may not be extracted under `bareName`: its name, its
// kind, its encryption, the size it claims.
Refusal MemberRefusal(zip_t* archive, zip_uint64_t index, const std::string& memberName, const std::string& bareName);
// Reads member `index` whole into `data`, checking its size and CRC; why it
// cannot be taken when it fails.
Refusal ReadMember(zip_t* archive, zip_uint64_t index, std::string& data);

}  // namespace karncmd
