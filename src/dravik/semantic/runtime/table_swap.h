// Replacing and removing table directories so that readers, in this process
// or in others, see the old table, the new one or none — never a mix.
//
// A new table is written into a hidden sibling of its place
// (".<name>.new-<random>") and swapped in by one atomic exchange of the two
// directories; on a file system that cannot exchange, the old directory is
// first renamed aside (".<name>.old-<random>"), so a reader in that instant
// finds no table. Whatever leaves its place is deleted only once renamed
// aside, so nobody sees a half-deleted table, and readers holding its files
// open keep reading them. Leftovers of a writer that died are swept by the
// next writer of the same table.
//
// Writers of one table must be kept apart by the caller (the indexing run
// holds the repository's build lock).
#pragma once

#include <filesystem>

namespace dravik::semantic {

// A fresh, not yet existing path beside `target` to write a new table into.
std::filesystem::path staging_path(const std::filesystem::path& target);

// Moves the complete table `staged` to `target`, replacing any table there,
// and deletes the replaced one. REQUIRES: `staged` came from staging_path().
void swap_into_place(const std::filesystem::path& staged, const std::filesystem::path& target);

// Removes the table at `target`; nothing happens when there is none.
void remove_table_dir(const std::filesystem::path& target);

// Deletes the hidden siblings that writers of `target` left behind.
void sweep_leftovers(const std::filesystem::path& target);

}  // namespace dravik::semantic
