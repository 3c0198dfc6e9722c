// Temporary files made beside a target file, to be put in its place or read
// back: unnamed where the file system offers it, else named ".<name>.XXXXXX";
// and private temporary directories.
#pragma once

#include <string>

namespace Marrow {

// `<directory of target>/.<file name of target>.`, the start of every
// temporary file's name beside `target` ("./.<name>." for a bare name).
std::string temporaryPrefix(const std::string& target);

// The path through which the file open at `descriptor` can be linked.
std::string descriptorPath(int descriptor);

// Opens a temporary file, mode 0600 and close-on-exec, in the directory of
// `target`, for `access` (O_WRONLY or O_RDWR). An unnamed one (O_TMPFILE)
// where the file system offers it, which vanishes with the process however
// that ends; else a named one, `.<name>.XXXXXX` beside the target.
//
// With `name` null the file is only ever read back: a named one is removed
// at once. Otherwise it is to be put in place later (see linkDescriptor()):
// an unnamed one is used only when /proc can name it, and `*name` gets the
// name of a named one (empty for an unnamed one), which the caller removes.
// Returns the descriptor, or -1 with errno set.
int openTemporaryBeside(const std::string& target, int access, std::string* name);

// Links the file open at `descriptor` (an unnamed one included) to `path`;
// returns 0 or the errno of linkat(2) (EEXIST when the name is taken).
int linkDescriptor(int descriptor, const std::string& path);

// Gives the unnamed file open at `descriptor` a name `.<name>.XXXXXX`
// beside `target`, picking another when a name is taken, at most `attempts`
// times. Returns the name, or an empty string with errno set.
std::string nameTemporaryBeside(int descriptor, const std::string& target, int attempts);

// Makes a private directory (mode 0700) `<base>/<name>XXXXXX`, the base being
// $TMPDIR or else /tmp. Returns true with `path` naming it, or false with
// `path` holding the pattern it was made from and errno set.
bool makeTemporaryDirectory(const std::string& name, std::string& path);

// A private directory of makeTemporaryDirectory(name), removed with
// everything in it when this goes. Throws Marrow::Error ("No temporary
// directory for <purpose> (<pattern>): <reason>") when it cannot be made.
class TemporaryDirectory {
  public:
    TemporaryDirectory(const std::string& name, const std::string& purpose);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

}  // namespace Marrow
