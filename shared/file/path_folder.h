// A folder taken by its path: each name a path under it, through the file system's own calls
// (the test's model of a disk; the base of the Windows folder).
#pragma once

#include <filesystem>
#include <memory>

#include "shared/file/file_system.h"

namespace gau {

class PathFolder : public Folder {
 public:
  PathFolder(FileSystem& files, std::filesystem::path dir) : files_(files), dir_(std::move(dir)) {}
  const std::filesystem::path& Path() const override { return dir_; }
  FileIdentity Identity() const override { return {}; }
  FileOwner Owner() const override { return {}; }
  FileError Open(const std::filesystem::path& name, Access access, Creation creation,
                 std::unique_ptr<File>& out) override;
  FileError IdentityOf(const std::filesystem::path& name, FileIdentity& identity) override;
  bool Exists(const std::filesystem::path& name) override;
  bool InTheMaking(const std::filesystem::path& name) override;
  bool IsLink(const std::filesystem::path& name, std::filesystem::path& target,
              FileOwner& owner) override;
  FileError Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  FileError Link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  FileError Remove(const std::filesystem::path& name) override;
  FileError Flush() override;
  FileError OpenFolder(const std::filesystem::path& name, std::unique_ptr<Folder>& out) override;

 protected:
  FileSystem& Files() const { return files_; }

 private:
  FileSystem& files_;
  std::filesystem::path dir_;
};

}  // namespace gau
