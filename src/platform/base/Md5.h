#pragma once
#include <string>

// MD5 of the bytes as 32 lowercase hex chars (a checksum, not a security measure).
// Empty if the crypto library refuses MD5 (e.g. a FIPS-only build); the failure is logged.
std::string Md5Hex(const std::string& data);
