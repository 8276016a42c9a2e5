// The call log file byte for byte against records laid out by a packed struct,
// damaged and cut records, the append and the rewrite, the storage filter and
// the age groups on an injected "today" across the end of a year.
#include "comm/CallLog.h"
#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/FileIO.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace vl;

namespace {

// One record as the file holds it, written through a packed struct (the
// fields are little-endian on this machine).
#pragma pack(push, 1)
struct PackedCall {
    int32_t firstLength = 4;
    char first[4] = {'J', 'e', 'a', 'n'};
    int32_t surnameLength = 6;
    char surname[6] = {'D', 'u', 'p', 'r', char(0xE9), 'e'};  // "Duprée" in Windows-1252
    int32_t numberLength = 20;
    char number[20] = {'W', 'o', 'r', 'k', ':', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                       '0', '1', '2', '3'};
    double start = 46000.75;   // 9 December 2025, 18:00
    double duration = 0.0025;  // 3 minutes 36 seconds
};
#pragma pack(pop)
static_assert(sizeof(PackedCall) == 4 + 4 + 4 + 6 + 4 + 20 + 8 + 8);

std::string Bytes(const PackedCall& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

TLog Call(const PackedCall& p) {
    TLog call;
    call.FirstName.assign(p.first, sizeof p.first);
    call.Surname.assign(p.surname, sizeof p.surname);
    call.PhoneNumber.assign(p.number, sizeof p.number);
    call.Start = p.start;
    call.Duration = p.duration;
    return call;
}

TEST(CallLogFile, RecordsAreLaidOutFieldByField) {
    PackedCall first;
    PackedCall second;
    second.start = 46001.5;
    second.duration = 1.0 / 86400;
    EXPECT_EQ(EncodeCallLogRecord(Call(first)), Bytes(first));

    // Appended into a file that does not exist yet, then at its end.
    vl::test::TempDir dir;
    const std::string book = (dir.Path() / "friends.kxd").string();
    const std::string log = CallLogFileName(book);
    EXPECT_EQ(log, (dir.Path() / "friends.log").string());
    AppendCallLog(log, Call(first));
    AppendCallLog(log, Call(second));
    EXPECT_EQ(ReadWholeFile(log), Bytes(first) + Bytes(second));

    const CallLogContent content = ReadCallLogFile(log);
    ASSERT_EQ(content.Calls.size(), 2u);
    EXPECT_EQ(content.Calls[0], Call(first));
    EXPECT_EQ(content.Calls[1], Call(second));
    EXPECT_FALSE(content.Damaged);

    // Empty texts: a count of 0 and nothing else.
    TLog empty;
    const std::string bytes = EncodeCallLogRecord(empty);
    EXPECT_EQ(bytes, std::string(12, '\0') + std::string(16, '\0'));

    RewriteCallLog(log, {Call(second)});
    EXPECT_EQ(ReadWholeFile(log), Bytes(second));
    RewriteCallLog(log, {});
    EXPECT_EQ(ReadWholeFile(log), "");
    EXPECT_TRUE(ReadCallLogFile(log).Calls.empty());
    EXPECT_TRUE(ReadCallLogFile((dir.Path() / "missing.log").string()).Calls.empty());
    EXPECT_EQ(CallLogFileName(""), "");
}

TEST(CallLogFile, ACutOrDamagedRecordEndsTheLog) {
    PackedCall first;
    PackedCall second;
    second.start = 46002.0;
    const std::string whole = Bytes(first) + Bytes(second);
    // Every cut inside the second record keeps the first one.
    for (size_t cut = sizeof(PackedCall) + 1; cut < whole.size(); ++cut) {
        const CallLogContent content = DecodeCallLog(std::string_view(whole).substr(0, cut));
        ASSERT_EQ(content.Calls.size(), 1u) << cut;
        EXPECT_EQ(content.Calls[0], Call(first));
        EXPECT_TRUE(content.Damaged) << cut;
        EXPECT_EQ(content.GoodBytes, sizeof(PackedCall));
    }
    EXPECT_EQ(DecodeCallLog(whole).Calls.size(), 2u);

    // Lengths that cannot be: negative, past the end, the largest count.
    struct Damage {
        size_t offset;  // of a count inside the second record
        int32_t count;
    } damages[] = {{0, -1}, {0, 1 << 30}, {8, INT32_MIN}, {18, 21}, {18, INT32_MAX}};
    for (const Damage& d : damages) {
        std::string bytes = whole;
        std::memcpy(bytes.data() + sizeof(PackedCall) + d.offset, &d.count, 4);
        const CallLogContent content = DecodeCallLog(bytes);
        ASSERT_EQ(content.Calls.size(), 1u) << d.offset << " " << d.count;
        EXPECT_TRUE(content.Damaged);
    }
}

TEST(CallLogFile, AnAppendAfterACutRecordCanBeReadBack) {
    vl::test::TempDir dir;
    const std::string log = (dir.Path() / "book.log").string();
    PackedCall first;
    PackedCall added;
    added.start = 46010.25;
    WriteFileAtomically(log, Bytes(first) + Bytes(first).substr(0, 13));
    AppendCallLog(log, Call(added));
    EXPECT_EQ(ReadWholeFile(log), Bytes(first) + Bytes(added));
}

TEST(CallLogFile, AFileThatCannotBeWrittenRaisesAnInputOutputError) {
    vl::test::TempDir dir;
    const std::string log = (dir.Path() / "no-such-folder" / "book.log").string();
    EXPECT_THROW(AppendCallLog(log, TLog{}), EInOutError);
    EXPECT_THROW(RewriteCallLog(log, {}), EInOutError);
}

TEST(CallLogFilter, CallsOlderThanTheStorageMonthsAreDropped) {
    const TDateTime now = EncodeDate(2026, 3, 10) + EncodeTime(12, 0, 0);
    struct Case {
        double age;
        double storage;
        bool kept;
    } cases[] = {{0, 3, true},   {89, 3, true},     {89.99, 3, true}, {90, 3, false},
                 {95, 3, false}, {95, 4, true},     {-2, 3, true},    {31, 1, false},
                 {29.5, 1, true}, {1, 0, false}};
    for (const Case& c : cases) {
        TLog call;
        call.Start = now - c.age;
        EXPECT_EQ(CallIsKept(call, now, c.storage), c.kept) << c.age << " " << c.storage;
    }
    TLog damaged;
    for (double start : {std::nan(""), 1e300, -1e300}) {
        damaged.Start = start;
        EXPECT_FALSE(CallIsKept(damaged, now, 3));
        EXPECT_EQ(CallAgeGroup(start, now), 1);
    }
}

struct GroupCase {
    int year, month, day, hour;
    int group;
};

void CheckGroups(TDate today, const std::vector<GroupCase>& cases) {
    const TDateTime t = EncodeDate(today) + EncodeTime(9, 30, 0);
    for (const GroupCase& c : cases)
        EXPECT_EQ(CallAgeGroup(EncodeDate(c.year, c.month, c.day) + EncodeTime(c.hour, 0, 0), t), c.group)
            << c.year << "-" << c.month << "-" << c.day << " seen on " << today.Year << "-" << today.Month << "-"
            << today.Day;
}

TEST(CallAgeGroups, AcrossTheEndOfAYear) {
    // Monday 4 January 2027; 2026 ended in ISO week 53.
    CheckGroups({2027, 1, 4}, {
        {2027, 1, 4, 23, 14},   // today, later in the day
        {2027, 1, 4, 0, 14},
        {2027, 1, 5, 8, 14},    // tomorrow (a clock set back): today
        {2027, 1, 3, 23, 6},    // Sunday: last week
        {2026, 12, 30, 10, 6},  // Wednesday of ISO week 53: last week
        {2026, 12, 28, 10, 6},
        {2026, 12, 27, 10, 5},  // the week before
        {2026, 12, 21, 10, 5},
        {2026, 12, 20, 10, 4},  // 15 days
        {2026, 12, 8, 10, 4},   // 27 days
        {2026, 12, 7, 10, 3},   // 28 days, January has 31
        {2026, 12, 5, 10, 3},   // 30 days
        {2026, 12, 4, 10, 2},   // 31 days
        {2026, 11, 6, 10, 2},   // 59 days
        {2026, 11, 5, 10, 1},   // 60 days
        {2026, 10, 7, 10, 1},   // 89 days
        {2026, 9, 30, 10, 1},   // 96 days
        {2026, 1, 7, 10, 1},    // a year ago, same ISO week number
    });
    // Sunday 10 January 2027: the whole week by weekday, Monday 7 .. Saturday 12.
    CheckGroups({2027, 1, 10}, {
        {2027, 1, 4, 8, 7}, {2027, 1, 5, 8, 8}, {2027, 1, 6, 8, 9}, {2027, 1, 7, 8, 10},
        {2027, 1, 8, 8, 11}, {2027, 1, 9, 23, 12}, {2027, 1, 10, 0, 14}, {2027, 1, 3, 8, 6},
    });
    // Thursday 1 January 2026 (ISO week 1 starts on Monday 29 December).
    CheckGroups({2026, 1, 1}, {
        {2025, 12, 29, 8, 7}, {2025, 12, 31, 8, 9}, {2025, 12, 28, 8, 6}, {2025, 12, 22, 8, 6},
        {2025, 12, 21, 8, 5}, {2025, 12, 14, 8, 4}, {2025, 12, 5, 8, 4}, {2025, 12, 4, 8, 3},
        {2025, 12, 2, 8, 3}, {2025, 12, 1, 8, 2},
    });
    // In February (28 days) "last month" is never reached from 28 days on.
    CheckGroups({2027, 2, 26}, {{2027, 1, 30, 8, 4}, {2027, 1, 29, 8, 2}});
}

TEST(CallAgeGroups, GroupsFollowTheirFirstCall) {
    std::vector<TLog> calls(5);
    const int buckets[] = {3, 14, 3, 0, 7};
    for (size_t i = 0; i < calls.size(); ++i) calls[i].AgeBucket = buckets[i];
    EXPECT_EQ(GroupsInOrder(calls), (std::vector<int>{3, 14, 7}));
}

} // namespace
