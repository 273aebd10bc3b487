#pragma once
// Splitting one list of entries between several runs (--shard I/N), for example the tasks of a
// cluster job array: every entry falls into exactly one share, entries whose outputs could meet
// fall into the same share in list order, and the shares depend only on the entries' names, so
// every machine computes the same ones and N shares together write what one run writes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/name_list.h"

namespace tessaly {

struct ShardSpec {
  uint64_t index = 0;  // 0 ... count - 1
  uint64_t count = 1;
  bool operator==(const ShardSpec&) const = default;
};

// Reads "I/N" (decimal, 0 <= I < N, N at most 1000000). Throws ConversionError naming the text
// otherwise.
ShardSpec ParseShardSpec(const std::string& text);

// A fixed 64-bit hash of `key`, the same on every machine and in every version: FNV-1a over its
// bytes, then the 64-bit finaliser of MurmurHash3 so that every bit of the result depends on every
// byte (FNV-1a's low bits depend only on the low bits of each byte).
uint64_t StableKeyHash(const std::string& key);

// The share of `groupKey` among `count` shares.
uint64_t ShardOfKey(const std::string& groupKey, uint64_t count);

// The indexes of the entries that fall into `shard`, in list order. `groupKeyOf` gives the key of
// the group that must stay together (entries whose outputs could meet share it).
std::vector<size_t> EntriesOfShard(const NameList& entries, const ShardSpec& shard,
                                   const std::function<std::string(const std::string&)>& groupKeyOf);

}  // namespace tessaly
