/* The floor for tessarine-cli's speed: the least a reader of workbook properties must do, with
 * nothing else. It walks the given folders and, for each file, opens it and reads (and for ZIP
 * packages inflates and checksums) the parts a property reader needs; it parses no XML and
 * decodes no property, and writes only a count.
 *
 *   floor FOLDER...        prints "N files, M ZIP parts, K compound-file streams, B bytes"
 *
 * ZIP packages (.xlsx, .xlsb): the end record and central directory, then the package and
 * workbook relationships, the workbook part and the core and extended properties, each
 * inflated with libdeflate and checked against its CRC-32 (part names as the corpus writes them).
 * Compound files (.xls): the header, the FAT, the directory, the two property set streams
 * (mini stream) and the workbook stream's records up to the end of the globals or the shared
 * strings. Only the pages (4 KiB) that hold these are read, each once, with pread.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_PIECES 512

static struct libdeflate_decompressor *inflater;
static unsigned long files, parts, streams, bytes;

/* The bytes of one file, read on demand in whole pages (4 KiB), each page range once. */
struct piece {
  uint64_t offset, length;
  uint8_t *data;
};
struct source {
  int fd;
  uint64_t size;
  struct piece pieces[MAX_PIECES];
  int npieces;
};

static const uint8_t *at(struct source *s, uint64_t off, uint64_t len) {
  if (off > s->size || len > s->size - off) return NULL;
  for (int i = 0; i < s->npieces; ++i) {
    const struct piece *p = &s->pieces[i];
    if (off >= p->offset && off + len <= p->offset + p->length) return p->data + (off - p->offset);
  }
  if (s->npieces == MAX_PIECES) return NULL;
  const uint64_t start = off & ~(uint64_t)4095;
  uint64_t stop = (off + len + 4095) & ~(uint64_t)4095;
  if (stop > s->size) stop = s->size;
  uint8_t *data = malloc(stop - start ? stop - start : 1);
  if (!data || pread(s->fd, data, stop - start, (off_t)start) != (ssize_t)(stop - start)) {
    free(data);
    return NULL;
  }
  s->pieces[s->npieces++] = (struct piece){start, stop - start, data};
  bytes += stop - start;
  return data + (off - start);
}

static unsigned le16(const uint8_t *p) { return p[0] | p[1] << 8; }
static uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

/* ---- ZIP ------------------------------------------------------------------------------- */

static const char *const zip_parts[] = {
    "_rels/.rels", "docProps/core.xml", "docProps/app.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
    "xl/workbook.bin", "xl/_rels/workbook.bin.rels",
};

static uint8_t *out_buffer;
static size_t out_capacity;

static void zip_part(struct source *s, const uint8_t *central) {
  const uint32_t crc = le32(central + 16), csize = le32(central + 20), usize = le32(central + 24);
  const uint32_t local_offset = le32(central + 42);
  const uint8_t *local = at(s, local_offset, 30);
  if (!local || le32(local) != 0x04034b50) return;
  const uint64_t data = (uint64_t)local_offset + 30 + le16(local + 26) + le16(local + 28);
  const uint8_t *in = at(s, data, csize);
  if (!in) return;
  if (usize > out_capacity) {
    out_capacity = usize;
    out_buffer = realloc(out_buffer, out_capacity);
  }
  size_t got = 0;
  if (le16(central + 10) == 8) {
    if (libdeflate_deflate_decompress(inflater, in, csize, out_buffer, usize, &got) != LIBDEFLATE_SUCCESS) return;
  } else {
    memcpy(out_buffer, in, usize);
    got = usize;
  }
  if (libdeflate_crc32(0, out_buffer, got) == crc) parts++;
}

static void read_zip(struct source *s) {
  /* The end record is at the very end unless a comment follows it: the last page first. */
  const uint8_t *end = NULL;
  for (uint64_t look = s->size < 4096 ? s->size : 4096;; look = s->size < 65557 ? s->size : 65557) {
    const uint8_t *tail = at(s, s->size - look, look);
    if (!tail || look < 22) return;
    for (uint64_t i = look - 22 + 1; i-- > 0;)
      if (tail[i] == 'P' && le32(tail + i) == 0x06054b50) {
        end = tail + i;
        break;
      }
    if (end || look == (s->size < 65557 ? s->size : 65557)) break;
  }
  if (!end) return;
  const unsigned count = le16(end + 10);
  const uint32_t length = le32(end + 12), offset = le32(end + 16);
  const uint8_t *p = at(s, offset, length), *stop = p + length;
  if (!p) return;
  for (unsigned i = 0; i < count && stop - p >= 46 && le32(p) == 0x02014b50; ++i) {
    const unsigned n = le16(p + 28);
    for (size_t k = 0; k < sizeof zip_parts / sizeof *zip_parts; ++k)
      if (strlen(zip_parts[k]) == n && memcmp(p + 46, zip_parts[k], n) == 0) zip_part(s, p);
    p += 46 + n + le16(p + 30) + le16(p + 32);
  }
}

/* ---- Compound file ---------------------------------------------------------------------- */

struct cfb {
  struct source *s;
  unsigned shift;
  uint32_t *fat;
  uint32_t nfat;
};

static const uint8_t *sector(struct cfb *c, uint32_t n) {
  return at(c->s, ((uint64_t)n + 1) << c->shift, 1u << c->shift);
}

static uint32_t next_sector(struct cfb *c, uint32_t n) { return n < c->nfat ? c->fat[n] : 0xFFFFFFFEu; }

/* Reads a stream by its FAT chain; with `records`, only up to the end of the workbook globals. */
static void regular_stream(struct cfb *c, uint32_t start, uint64_t size, int records) {
  uint64_t done = 0;
  unsigned limit = 1u << 20;
  uint8_t carry[4];
  unsigned carried = 0;
  uint64_t skip = 0; /* bytes of the current record still to pass */
  for (uint32_t n = start; n < 0xFFFFFFFAu && done < size && limit--; n = next_sector(c, n)) {
    const uint8_t *d = sector(c, n);
    if (!d) return;
    const unsigned len = 1u << c->shift;
    done += len;
    if (!records) continue;
    for (unsigned i = 0; i < len;) {
      if (skip) {
        const unsigned take = skip < len - i ? (unsigned)skip : len - i;
        i += take;
        skip -= take;
        continue;
      }
      while (carried < 4 && i < len) carry[carried++] = d[i++];
      if (carried < 4) break;
      carried = 0;
      const unsigned type = le16(carry);
      if (type == 0x000A || type == 0x00FC) {
        streams++;
        return;
      }
      skip = le16(carry + 2);
    }
  }
  streams++;
}

static void read_cfb(struct source *s) {
  const uint8_t *h = at(s, 0, 512);
  if (!h) return;
  struct cfb c = {s, le16(h + 30), NULL, 0};
  if (c.shift != 9 && c.shift != 12) return;
  const uint32_t nfat_sectors = le32(h + 44);
  const uint32_t per = (1u << c.shift) / 4;
  if (nfat_sectors > 109) return; /* enough for the corpus */
  c.nfat = nfat_sectors * per;
  c.fat = malloc((size_t)c.nfat * 4 + 4);
  for (uint32_t i = 0; i < nfat_sectors; ++i) {
    const uint8_t *d = sector(&c, le32(h + 76 + 4 * i));
    if (!d) goto done;
    memcpy(c.fat + (size_t)i * per, d, (size_t)per * 4);
  }
  /* Directory: the entries of interest by name. */
  uint32_t root_start = 0, wb_start = 0, minifat_start = le32(h + 60);
  uint64_t wb_size = 0;
  uint32_t small_start[2] = {0xFFFFFFFEu, 0xFFFFFFFEu}, small_size[2] = {0, 0};
  unsigned limit = 1u << 16;
  for (uint32_t n = le32(h + 48); n < 0xFFFFFFFAu && limit--; n = next_sector(&c, n)) {
    const uint8_t *d = sector(&c, n);
    if (!d) goto done;
    for (unsigned e = 0; e < (1u << c.shift) / 128; ++e) {
      const uint8_t *de = d + 128 * e;
      char name[32];
      const unsigned nlen = le16(de + 64) / 2;
      if (nlen == 0 || nlen > 32) continue;
      for (unsigned k = 0; k < nlen; ++k) name[k] = (char)de[2 * k];
      name[nlen - 1] = 0;
      if (de[66] == 5) root_start = le32(de + 116);
      else if (!strcmp(name, "Workbook") || !strcmp(name, "Book")) wb_start = le32(de + 116), wb_size = le32(de + 120);
      else if (!strcmp(name, "\005SummaryInformation")) small_start[0] = le32(de + 116), small_size[0] = le32(de + 120);
      else if (!strcmp(name, "\005DocumentSummaryInformation")) small_start[1] = le32(de + 116), small_size[1] = le32(de + 120);
    }
  }
  /* The property streams lie in the mini stream: the mini FAT and the root's chain, once. */
  uint32_t minifat[4096], root_chain[4096];
  unsigned nminifat = 0, nroot = 0;
  for (uint32_t n = minifat_start; n < 0xFFFFFFFAu && nminifat + per <= 4096; n = next_sector(&c, n)) {
    const uint8_t *d = sector(&c, n);
    if (!d) goto done;
    memcpy(minifat + nminifat, d, (size_t)per * 4);
    nminifat += per;
  }
  for (uint32_t n = root_start; n < 0xFFFFFFFAu && nroot < 4096; n = next_sector(&c, n)) root_chain[nroot++] = n;
  for (int k = 0; k < 2; ++k) {
    if (small_start[k] == 0xFFFFFFFEu) continue;
    if (small_size[k] >= 4096) {
      regular_stream(&c, small_start[k], small_size[k], 0);
      continue;
    }
    uint64_t got = 0;
    unsigned guard = 1u << 16;
    for (uint32_t ms = small_start[k]; got < small_size[k] && ms < nminifat && guard--; ms = minifat[ms]) {
      const uint32_t r = (ms * 64) >> c.shift;
      if (r >= nroot || !sector(&c, root_chain[r])) goto done;
      got += 64;
    }
    streams++;
  }
  if (wb_size) regular_stream(&c, wb_start, wb_size, 1);
done:
  free(c.fat);
}

/* ---- Walk -------------------------------------------------------------------------------- */

static void read_file(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 8) {
    close(fd);
    return;
  }
  /* Only the header of the source is set: the pieces are filled as they are read. */
  struct source *s = malloc(sizeof *s);
  if (!s) {
    close(fd);
    return;
  }
  s->fd = fd;
  s->size = (uint64_t)st.st_size;
  s->npieces = 0;
  const uint8_t *magic = at(s, 0, 8);
  if (magic && memcmp(magic, "PK\003\004", 4) == 0) read_zip(s);
  else if (magic && memcmp(magic, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) read_cfb(s);
  for (int i = 0; i < s->npieces; ++i) free(s->pieces[i].data);
  free(s);
  close(fd);
  files++;
}

static void walk(const char *folder) {
  DIR *d = opendir(folder);
  if (!d) return;
  struct dirent *e;
  char path[4096];
  while ((e = readdir(d))) {
    if (e->d_name[0] == '.') continue;
    snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    if (e->d_type == DT_DIR) walk(path);
    else if (e->d_type == DT_REG) read_file(path);
  }
  closedir(d);
}

int main(int argc, char **argv) {
  inflater = libdeflate_alloc_decompressor();
  for (int i = 1; i < argc; ++i) walk(argv[i]);
  printf("%lu files, %lu ZIP parts, %lu compound-file streams, %lu bytes\n", files, parts, streams, bytes);
  return 0;
}
