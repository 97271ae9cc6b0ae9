// Preloaded into a program (LD_PRELOAD) by the end-to-end tests, it stands
// for a user who replaces a picture while the program runs, at a moment the
// test chooses by counting the program's opens of the picture, and notes
// those opens. Its settings come from the environment:
//   VOX_REPLACE_WATCH   the picture's path, as the program opens it
//   VOX_REPLACE_LOG     the file the notes are appended to: a line "P" for
//                       each open of the picture
//   VOX_REPLACE_AT      n: right before the n-th open of the picture (from 1)
//   VOX_REPLACE_WITH    the file then renamed over the picture
// The opens seen are those through open, open64, openat, openat64, fopen and
// fopen64.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char *, int, ...);
using OpenAtFn = int (*)(int, const char *, int, ...);
using FopenFn = FILE *(*)(const char *, const char *);

template <typename F> F next(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

std::atomic<int> g_opens{0};

bool same(const char *setting, const char *path)
{
    const char *value = std::getenv(setting);
    return value && path && std::strcmp(value, path) == 0;
}

void note(const char *line)
{
    const char *log = std::getenv("VOX_REPLACE_LOG");
    static const OpenFn realOpen = next<OpenFn>("open");
    if (!log || !realOpen)
        return;
    const int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, line, std::strlen(line));
    (void)written;
    close(fd);
}

// Called before every open the program asks for.
void opening(const char *path)
{
    if (!same("VOX_REPLACE_WATCH", path))
        return;
    const int n = g_opens.fetch_add(1) + 1;
    note("P\n");
    const char *at = std::getenv("VOX_REPLACE_AT");
    const char *with = std::getenv("VOX_REPLACE_WITH");
    if (at && with && n == std::atoi(at))
        std::rename(with, path);
}

// The next definition of `name` (the C library's), once the open of `path`
// was seen.
template <typename F> F opened(const char *name, const char *path)
{
    opening(path);
    return next<F>(name);
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

} // namespace

// The mode argument of an open that creates a file, taken in the variadic
// function itself.
#define VOX_MODE_OF(flags)                                                                                             \
    mode_t mode = 0;                                                                                                   \
    do {                                                                                                               \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        mode = modeOf(flags, arguments);                                                                               \
        va_end(arguments);                                                                                             \
    } while (0)

extern "C" {

int open(const char *path, int flags, ...)
{
    VOX_MODE_OF(flags);
    return opened<OpenFn>("open", path)(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    VOX_MODE_OF(flags);
    return opened<OpenFn>("open64", path)(path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    VOX_MODE_OF(flags);
    return opened<OpenAtFn>("openat", path)(folder, path, flags, mode);
}

int openat64(int folder, const char *path, int flags, ...)
{
    VOX_MODE_OF(flags);
    return opened<OpenAtFn>("openat64", path)(folder, path, flags, mode);
}

FILE *fopen(const char *path, const char *mode) { return opened<FopenFn>("fopen", path)(path, mode); }

FILE *fopen64(const char *path, const char *mode) { return opened<FopenFn>("fopen64", path)(path, mode); }

} // extern "C"
