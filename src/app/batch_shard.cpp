/*
 * Turns the text of a shard option into a share and picks the list entries belonging to it. An
 * entry's group key is hashed, and the hash modulo the share count names its share, so processes
 * need no contact with each other. Changing the hash or the modulo moves groups between shares, so
 * all runs of one split must agree on both.
 */
#include "app/batch_shard.h"

#include "platform/errors.h"

namespace tessaly {

namespace {

constexpr uint64_t kMaxShards = 1000000;

// A decimal number of at most 7 digits, or false.
bool ReadCount(const std::string& text, uint64_t& value) {
  // Seven digits are enough for kMaxShards and keep the sum below from overflowing; leading zeros
  // count towards them.
  if (text.empty() || text.size() > 7) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  return true;
}

}  // namespace

ShardSpec ParseShardSpec(const std::string& text) {
  const size_t slash = text.find('/');
  ShardSpec spec;
  // The test for a slash comes first because the substr calls rely on it. "3/4" passes, "4/4"
  // fails on the index, and "1/2/3" fails because "2/3" is not all digits.
  const bool valid = slash != std::string::npos && ReadCount(text.substr(0, slash), spec.index) &&
                     ReadCount(text.substr(slash + 1), spec.count) && spec.count >= 1 &&
                     spec.count <= kMaxShards && spec.index < spec.count;
  if (!valid) {
    throw ConversionError("--shard needs I/N, a share I from 0 to N-1 of N from 1 to " +
                          std::to_string(kMaxShards) + " (for example 0/4), not '" + text + "'");
  }
  return spec;
}

uint64_t StableKeyHash(const std::string& key) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

uint64_t ShardOfKey(const std::string& groupKey, uint64_t count) {
  return StableKeyHash(groupKey) % count;
}

std::vector<size_t> EntriesOfShard(const NameList& entries, const ShardSpec& shard,
                                   const std::function<std::string(const std::string&)>& groupKeyOf) {
  std::vector<size_t> mine;
  for (size_t i = 0; i < entries.size(); ++i) {
    // An unsplit run takes every entry without calling groupKeyOf.
    if (shard.count == 1 || ShardOfKey(groupKeyOf(std::string(entries[i])), shard.count) == shard.index) {
      mine.push_back(i);
    }
  }
  return mine;
}

}  // namespace tessaly
