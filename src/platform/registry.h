#pragma once
// The settings store that stands in for the per-user registry: a folder tree
// below one root folder, shared by the program and our stand-in programs.
//
// Layout: the root folder is HKEY_CURRENT_USER. Every key is a folder
// "k.<name>", every value a small file "v.<name>" holding its type, its name
// as written and its data. Names are case-insensitive and case-preserving:
// on disk they are folded to lower case and escaped, the spelling first used
// is kept inside. Every write goes to a temporary file "t.*" that is renamed
// into place, so two processes writing different values of one key never
// see half a value or lose each other's update. Nothing is cached: every
// read opens, reads and closes one file.
//
// The root comes from KL63_REGISTRY_ROOT, else $XDG_CONFIG_HOME/kL63/registry,
// else ~/.config/kL63/registry. Without any home folder it is a folder of
// the user alone: $XDG_RUNTIME_DIR/kL63/registry, else
// /tmp/kL63-<uid>/registry, which is used only while /tmp/kL63-<uid> is a
// folder of the user closed to everyone else (made so when missing).
// Temporary files of writes that were killed are removed by later writes.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class TRegValueType { Missing, Text, Int };

struct TRegValue {
    TRegValueType Type = TRegValueType::Missing;
    std::string Text; // Text values
    int32_t Int = 0;  // Int values
};

// The root folder as the environment gives it now.
std::string RegistryRootFolder();

// Makes the root folder when missing, as the first write would; false when
// it cannot be made (or is the fallback folder and that is not safe).
bool RegStoreMakeRoot();

// Splits a "\"-separated key path into its names; empty parts are dropped.
std::vector<std::string> SplitKeyPath(const std::string& key);

// Reads one value of a key ("\"-separated, below HKEY_CURRENT_USER). A
// missing key or value gives Missing; so does a file that is not a value
// of ours, with the reason in *error.
TRegValue RegStoreRead(const std::string& key, const std::string& name, std::string* error = nullptr);

// Writes a text value, creating the key path. False with a reason in *error
// when the key cannot be created or the value cannot be written.
bool RegStoreWriteText(const std::string& key, const std::string& name, const std::string& text,
                       std::string* error = nullptr);

// Writes an integer value. A value that already exists as text keeps the
// text type and gets the decimal text of the number.
bool RegStoreWriteInt(const std::string& key, const std::string& name, int32_t value,
                      std::string* error = nullptr);

// The names of a key's values as first written, in no particular order;
// empty for a missing key. At most limit names are given.
std::vector<std::string> RegStoreValueNames(const std::string& key, size_t limit = 4096);

// Deletes one value; true when it existed.
bool RegStoreDeleteValue(const std::string& key, const std::string& name);

// Deletes a key with all its values and subkeys; true when it existed. The
// root itself is never deleted (an empty path deletes nothing).
bool RegStoreDeleteKey(const std::string& key);

} // namespace platform
