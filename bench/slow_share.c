// A network share to measure on: a read-only FUSE view of a folder that waits a given time on
// every request that would cross the network (lookup and getattr, opendir, readdir, open,
// read), serves requests on many threads, keeps the kernel from caching entries, attributes
// or pages, and counts the requests it served.
//
//   slow_share BACKING MOUNTPOINT DELAY_MICROSECONDS [THREADS]
//
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or interrupted. The
// counts are read from the file ".share-stats" in the mount's root, which is served without a
// wait and not counted: "lookups N\nopens N\nreads N\nreaddirs N\nopendirs N\nreleases N\n
// total N\n".
#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char kStats[] = "/.share-stats";
static char backing[PATH_MAX];
static struct timespec delay;
static atomic_long lookups, opens, reads, readdirs, opendirs, releases;

static void Wait(void) {
  struct timespec left = delay;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static int Backing(const char* path, char* out) {
  return snprintf(out, PATH_MAX, "%s%s", backing, path) < PATH_MAX ? 0 : -ENAMETOOLONG;
}

static int StatsText(char* buffer, size_t size) {
  const long l = lookups, o = opens, r = reads, d = readdirs, od = opendirs, rel = releases;
  return snprintf(buffer, size, "lookups %ld\nopens %ld\nreads %ld\nreaddirs %ld\nopendirs %ld\nreleases %ld\ntotal %ld\n",
                  l, o, r, d, od, rel, l + o + r + d + od + rel);
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  // Nothing is kept by the kernel: every lookup, attribute and page goes to the share.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->use_ino = 1;
  return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, kStats) == 0) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = 4096;
    return 0;
  }
  atomic_fetch_add(&lookups, 1);
  Wait();
  char full[PATH_MAX];
  if (Backing(path, full) != 0) return -ENAMETOOLONG;
  return lstat(full, st) == 0 ? 0 : -errno;
}

static int ReadLink(const char* path, char* buffer, size_t size) {
  char full[PATH_MAX];
  if (Backing(path, full) != 0) return -ENAMETOOLONG;
  const ssize_t n = readlink(full, buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

static int OpenDir(const char* path, struct fuse_file_info* fi) {
  atomic_fetch_add(&opendirs, 1);
  Wait();
  char full[PATH_MAX];
  if (Backing(path, full) != 0) return -ENAMETOOLONG;
  DIR* d = opendir(full);
  if (d == NULL) return -errno;
  fi->fh = (uint64_t)(uintptr_t)d;
  return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  atomic_fetch_add(&readdirs, 1);
  Wait();
  DIR* d = (DIR*)(uintptr_t)fi->fh;
  rewinddir(d);
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = e->d_ino;
    st.st_mode = (mode_t)DTTOIF(e->d_type);
    if (fill(buffer, e->d_name, &st, 0, 0) != 0) break;
  }
  return 0;
}

static int ReleaseDir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  if (strcmp(path, kStats) == 0) {
    fi->fh = (uint64_t)-1;
    fi->direct_io = 1;
    return 0;
  }
  atomic_fetch_add(&opens, 1);
  Wait();
  char full[PATH_MAX];
  if (Backing(path, full) != 0) return -ENAMETOOLONG;
  const int fd = open(full, fi->flags & ~(O_CREAT | O_TRUNC));
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  if (fi->fh == (uint64_t)-1) {
    char text[512];
    const int n = StatsText(text, sizeof text);
    if (offset >= n) return 0;
    const size_t k = (size_t)(n - offset) < size ? (size_t)(n - offset) : size;
    memcpy(buffer, text + offset, k);
    return (int)k;
  }
  atomic_fetch_add(&reads, 1);
  Wait();
  const ssize_t n = pread((int)fi->fh, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int Release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  if (fi->fh == (uint64_t)-1) return 0;
  atomic_fetch_add(&releases, 1);
  close((int)fi->fh);
  return 0;
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .readlink = ReadLink,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .open = Open,
    .read = Read,
    .release = Release,
};

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s BACKING MOUNTPOINT DELAY_MICROSECONDS [THREADS]\n", argv[0]);
    return 2;
  }
  if (realpath(argv[1], backing) == NULL) {
    perror(argv[1]);
    return 2;
  }
  const long micros = strtol(argv[3], NULL, 10);
  delay.tv_sec = micros / 1000000;
  delay.tv_nsec = (micros % 1000000) * 1000;
  const unsigned threads = argc > 4 ? (unsigned)strtoul(argv[4], NULL, 10) : 256;

  char* fuseArgv[] = {argv[0], "-o", "ro,allow_other,fsname=slowshare", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
  struct fuse* fuse = fuse_new(&args, &kOperations, sizeof kOperations, NULL);
  if (fuse == NULL) return 1;
  if (fuse_mount(fuse, argv[2]) != 0) {
    fuse_destroy(fuse);
    return 1;
  }
  fuse_set_signal_handlers(fuse_get_session(fuse));
  struct fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(config, threads);
  fuse_loop_cfg_set_idle_threads(config, threads);
  const int rc = fuse_loop_mt(fuse, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(fuse_get_session(fuse));
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  return rc == 0 ? 0 : 1;
}
