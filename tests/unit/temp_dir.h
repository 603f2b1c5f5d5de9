// A scratch directory under /tmp, removed with everything in it when the test ends.
#ifndef ZV_TEMP_DIR_H
#define ZV_TEMP_DIR_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testdir {

// Holds one directory made by mkdtemp; dir_ stays empty when that fails, so ok() reports it and
// the destructor removes nothing. Copying is deleted so that only one object runs the removal for
// a directory.
class TempDir {
public:
    typedef std::vector<unsigned char> Bytes;

    TempDir()
    {
        // mkdtemp rewrites the trailing X's in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/zv_td_XXXXXX";
        char* d = mkdtemp(tmpl);
        if (d != nullptr) {
            dir_ = d;
        }
    }
    ~TempDir()
    {
        if (!dir_.empty()) {
            // Removal goes through the shell with the path in single quotes, and takes the
            // directory's contents with it; its exit status is ignored.
            std::string cmd = "rm -rf '" + dir_ + "'";
            int rc = system(cmd.c_str());
            (void)rc;
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // rel is joined as given, so "a/b" names a file under a subdirectory that Write expects to
    // exist already.
    std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
    void Write(const std::string& rel, const Bytes& data) const
    {
        // Binary mode writes the bytes unchanged and truncates a file that is already there.
        std::ofstream f(Path(rel), std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    void Write(const std::string& rel, const std::string& data) const
    {
        std::ofstream f(Path(rel), std::ios::binary);
        f << data;
    }
    bool Exists(const std::string& rel) const { return access(Path(rel).c_str(), F_OK) == 0; }
    Bytes Read(const std::string& rel) const { return ReadPath(Path(rel)); }
    std::string ReadText(const std::string& rel) const { return ReadTextPath(Path(rel)); }
    // A file that cannot be opened gives an empty result, since nothing is copied from an unopened
    // stream buffer.
    static Bytes ReadPath(const std::string& path)
    {
        std::string s = ReadTextPath(path);
        return Bytes(s.begin(), s.end());
    }
    static std::string ReadTextPath(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    bool ok() const { return !dir_.empty(); }

private:
    std::string dir_;
};

// The directory's entries, each with what it is: "name=<bytes>", "name@link", "name|fifo"
// or "name/" for a directory.
inline std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> out;
    // closedir is the deleter; when opendir fails d is null, the loop never runs and the result is
    // empty.
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    while (d != nullptr) {
        struct dirent* e = readdir(d.get());
        if (e == nullptr) {
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat describes a symbolic link itself, not what it points to.
        lstat(path.c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            out.push_back(name + "@link");
        } else if (S_ISFIFO(st.st_mode)) {
            out.push_back(name + "|fifo");
        } else if (S_ISDIR(st.st_mode)) {
            out.push_back(name + "/");
        } else {
            // Any other kind of entry is reported with its whole contents.
            out.push_back(name + "=" + TempDir::ReadTextPath(path));
        }
    }
    // Sorting makes the result independent of the order readdir returns entries in.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace testdir

#endif
