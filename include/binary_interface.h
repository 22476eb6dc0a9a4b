/* The binary interface that the feature module, the message-base library (libmsgapi32.so) and
 * the host tosser share. Plain C types only; every record is byte-packed and little-endian.
 *
 * The offsets are those of the original 32-bit platform, except that on a 64-bit build every
 * pointer field is as wide as a pointer in place and the fields behind it move up. Sizes and
 * offsets are pinned below with static assertions, with pointer widths computed, not assumed.
 *
 * Ownership: records passed by pointer stay owned by the caller for the duration of the call.
 * Handles returned by area_open and msg_open are owned by the library until closed.
 * Failure is reported by return codes: null handles, -1, or a non-zero close result. */
#ifndef BINARY_INTERFACE_H
#define BINARY_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define BI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define BI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#pragma pack(push, 1)

/* ---- Message header --------------------------------------------------------------------- */

/* A FidoNet address: zone, net, node, point. */
typedef struct net_addr {
  uint16_t zone;
  uint16_t net;
  uint16_t node;
  uint16_t point;
} net_addr;

/* MS-DOS packed date and time: date word (day bits 0-4, month 1-12 bits 5-8, years since 1980
 * bits 9-15), then time word (seconds/2 bits 0-4, minutes bits 5-10, hours bits 11-15). */
typedef struct msg_stamp {
  uint16_t date;
  uint16_t time;
} msg_stamp;

/* The 238-byte message header record. Text fields are NUL-terminated within their widths when
 * written by us; readers must not rely on that for records that came from elsewhere. */
typedef struct msg_header {
  uint32_t attr;            /*   0 attribute bits                              */
  char from[36];            /*   4 sender name                                 */
  char to[36];              /*  40 addressee name                              */
  char subj[72];            /*  76 subject                                     */
  net_addr orig;            /* 148 origin address                              */
  net_addr dest;            /* 156 destination address                         */
  msg_stamp date_written;   /* 164                                             */
  msg_stamp date_arrived;   /* 168                                             */
  int16_t utc_ofs;          /* 172 writer's offset from UTC in minutes         */
  uint32_t replyto;         /* 174 UMSGID of the message this one answers      */
  uint32_t replies[9];      /* 178 UMSGIDs of answers                          */
  uint32_t umsgid;          /* 214 this message's UMSGID (valid with MSGUID)   */
  char ftsc_date[20];       /* 218 the FTS-0001 date text                      */
} msg_header;

enum {
  MSG_HEADER_SIZE = 238,
  MSG_FROM_SIZE = 36,
  MSG_TO_SIZE = 36,
  MSG_SUBJ_SIZE = 72
};

/* Attribute bits of msg_header.attr (the low 16 bits are the FTS-0001 attribute word). */
enum {
  MSGATTR_PRIVATE = 0x0001,
  MSGATTR_CRASH = 0x0002,
  MSGATTR_READ = 0x0004,
  MSGATTR_SENT = 0x0008,
  MSGATTR_FILE = 0x0010,
  MSGATTR_FWD = 0x0020,
  MSGATTR_ORPHAN = 0x0040,
  MSGATTR_KILL = 0x0080,
  MSGATTR_LOCAL = 0x0100,
  MSGATTR_HOLD = 0x0200,
  MSGATTR_XX2 = 0x0400,
  MSGATTR_FRQ = 0x0800,
  MSGATTR_RRQ = 0x1000,
  MSGATTR_CPT = 0x2000,
  MSGATTR_ARQ = 0x4000,
  MSGATTR_URQ = 0x8000,
  MSGATTR_SCANNED = 0x00010000,
  MSGATTR_UID = 0x00020000
};

/* ---- Message-base library ---------------------------------------------------------------- */

/* area_open modes and type */
enum {
  AREA_MODE_OPEN = 0,           /* open an existing area                  */
  AREA_MODE_CREATE = 1,         /* create the area anew and empty         */
  AREA_MODE_OPEN_OR_CREATE = 2, /* open it, creating it when missing      */
  AREA_TYPE_SQUISH = 2
};

/* msg_open modes and the "next message" number */
enum {
  MSG_MODE_CREATE = 0, /* with number 0: a new message for writing */
  MSG_MODE_READ = 1,   /* with 1..count, or MSG_NUMBER_NEXT        */
  MSG_NUMBER_NEXT = -3
};

typedef int16_t (*area_close_fn)(void* area);
typedef void* (*msg_open_fn)(void* area, uint16_t mode, int32_t number);
typedef int16_t (*msg_close_fn)(void* msg);
typedef int32_t (*msg_read_fn)(void* msg, msg_header* header, int32_t offset, int32_t text_bytes,
                               char* text, int32_t ctrl_bytes, char* ctrl);
typedef int16_t (*msg_write_fn)(void* msg, uint16_t append, const msg_header* header,
                                const char* text, int32_t text_len, int32_t total_len,
                                int32_t ctrl_len, const char* ctrl);
typedef int16_t (*msg_kill_fn)(void* area, int32_t number);
typedef int32_t (*msg_len_fn)(void* msg);
typedef int32_t (*msg_get_mark_fn)(void* msg);
typedef int16_t (*msg_set_mark_fn)(void* msg, uint8_t mark);

/* The function table of an open area: an array of function pointers, by slot. */
typedef struct msg_functions {
  area_close_fn area_close;   /* slot 0  */
  msg_open_fn msg_open;       /* slot 1  */
  msg_close_fn msg_close;     /* slot 2  */
  msg_read_fn msg_read;       /* slot 3  */
  msg_write_fn msg_write;     /* slot 4  */
  msg_kill_fn msg_kill;       /* slot 5  */
  msg_get_mark_fn msg_get_mark; /* slot 6: the frame's mark byte of an open message, -1 */
  msg_set_mark_fn msg_set_mark; /* slot 7: writes that byte in place; 0, or -1          */
  void* unused[6];            /* slots 8 to 13, null */
  msg_len_fn msg_text_len;    /* slot 14 */
  msg_len_fn msg_ctrl_len;    /* slot 15 */
} msg_functions;

enum { MSG_FUNCTION_SLOTS = 16 };

/* The public head of an area handle. The library's own state follows it. */
typedef struct area_handle {
  uint32_t id;                       /*  0 the library's mark of a live handle   */
  uint32_t reserved0;                /*  4                                       */
  int32_t msg_count;                 /*  8 messages in the area, -1 unknown      */
  uint8_t reserved1[16];             /* 12                                       */
  const msg_functions* functions;    /* 28 the function table                    */
} area_handle;

/* The public head of a message handle: its area's handle comes first. */
typedef struct msg_handle {
  area_handle* area;
} msg_handle;

/* Exported by libmsgapi32.so. */
void* area_open(const char* path, uint16_t mode, uint16_t type);
typedef void* (*area_open_fn)(const char* path, uint16_t mode, uint16_t type);

/* ---- Feature modules --------------------------------------------------------------------- */

/* Passed to FEATUREINIT; the module writes its NUL-terminated keyword at offset 2. */
typedef struct init_record {
  uint16_t host_version;  /*  0 */
  char keyword[30];       /*  2 */
} init_record;

/* Passed to FEATURETOSSMSG, one per message the host is about to store. `decided` exists
 * from host version 2 on: a module writes it only when host_version says it is there. */
enum { HOST_VERSION_DECIDED = 2 };
typedef struct toss_record {
  uint16_t host_version;       /*   0                                               */
  int32_t taken;               /*   2 set to 1 by a module that takes the message   */
  char area_tag[248];          /*   6 the destination area's tag, NUL-terminated    */
  const msg_header* header;    /* 254                                               */
  const char* ctrlinfo;        /* 254 + 1 pointer: control lines, NUL-terminated    */
  const char* text;            /* 254 + 2 pointers: message text, NUL-terminated    */
  int32_t decided;             /* 254 + 3 pointers: set to 1 by a module whose rules
                                  judged the message (an active module); the host
                                  clears it before each call                        */
} toss_record;

/* The seven entry points a feature module exports with C linkage. */
int32_t FEATUREINIT(init_record* record);
int32_t FEATURECONFIG(void* arg);
int32_t FEATURENETMSG(void* arg);
int32_t FEATURETOSSMSG(toss_record* record);
int32_t FEATURESCANMSG(void* arg);
int32_t FEATURETERM(void* arg);
void FEATURE32BIT(void);

typedef int32_t (*feature_init_fn)(init_record* record);
typedef int32_t (*feature_call_fn)(void* arg);
typedef int32_t (*feature_toss_fn)(toss_record* record);
typedef void (*feature_32bit_fn)(void);

#pragma pack(pop)

/* ---- Layout pins ------------------------------------------------------------------------- */

BI_STATIC_ASSERT(sizeof(net_addr) == 8, "net_addr is 8 bytes");
BI_STATIC_ASSERT(sizeof(msg_stamp) == 4, "date stamp is 4 bytes");
BI_STATIC_ASSERT(sizeof(msg_header) == MSG_HEADER_SIZE, "msg_header is 238 bytes");
BI_STATIC_ASSERT(offsetof(msg_header, attr) == 0, "attr");
BI_STATIC_ASSERT(offsetof(msg_header, from) == 4, "from");
BI_STATIC_ASSERT(offsetof(msg_header, to) == 40, "to");
BI_STATIC_ASSERT(offsetof(msg_header, subj) == 76, "subj");
BI_STATIC_ASSERT(offsetof(msg_header, orig) == 148, "orig");
BI_STATIC_ASSERT(offsetof(msg_header, dest) == 156, "dest");
BI_STATIC_ASSERT(offsetof(msg_header, date_written) == 164, "date_written");
BI_STATIC_ASSERT(offsetof(msg_header, date_arrived) == 168, "date_arrived");
BI_STATIC_ASSERT(offsetof(msg_header, utc_ofs) == 172, "utc_ofs");
BI_STATIC_ASSERT(offsetof(msg_header, replyto) == 174, "replyto");
BI_STATIC_ASSERT(offsetof(msg_header, replies) == 178, "replies");
BI_STATIC_ASSERT(offsetof(msg_header, umsgid) == 214, "umsgid");
BI_STATIC_ASSERT(offsetof(msg_header, ftsc_date) == 218, "ftsc_date");

BI_STATIC_ASSERT(offsetof(msg_functions, area_close) == 0 * sizeof(void*), "slot 0");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_open) == 1 * sizeof(void*), "slot 1");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_close) == 2 * sizeof(void*), "slot 2");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_read) == 3 * sizeof(void*), "slot 3");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_write) == 4 * sizeof(void*), "slot 4");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_kill) == 5 * sizeof(void*), "slot 5");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_get_mark) == 6 * sizeof(void*), "slot 6");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_set_mark) == 7 * sizeof(void*), "slot 7");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_text_len) == 14 * sizeof(void*), "slot 14");
BI_STATIC_ASSERT(offsetof(msg_functions, msg_ctrl_len) == 15 * sizeof(void*), "slot 15");
BI_STATIC_ASSERT(sizeof(msg_functions) == MSG_FUNCTION_SLOTS * sizeof(void*), "16 slots");

BI_STATIC_ASSERT(offsetof(area_handle, msg_count) == 8, "message count at 8");
BI_STATIC_ASSERT(offsetof(area_handle, functions) == 28, "function table at 28");
BI_STATIC_ASSERT(sizeof(area_handle) == 28 + sizeof(void*), "area handle head");
BI_STATIC_ASSERT(offsetof(msg_handle, area) == 0, "message handle begins with its area");

BI_STATIC_ASSERT(offsetof(init_record, keyword) == 2, "keyword at 2");
BI_STATIC_ASSERT(offsetof(toss_record, taken) == 2, "taken at 2");
BI_STATIC_ASSERT(offsetof(toss_record, area_tag) == 6, "area_tag at 6");
BI_STATIC_ASSERT(offsetof(toss_record, header) == 254, "header at 254");
BI_STATIC_ASSERT(offsetof(toss_record, ctrlinfo) == 254 + sizeof(void*), "ctrlinfo");
BI_STATIC_ASSERT(offsetof(toss_record, text) == 254 + 2 * sizeof(void*), "text");
BI_STATIC_ASSERT(offsetof(toss_record, decided) == 254 + 3 * sizeof(void*), "decided");
BI_STATIC_ASSERT(sizeof(toss_record) == 254 + 3 * sizeof(void*) + 4, "toss_record size");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* BINARY_INTERFACE_H */
