/*
 * Checks the parameter table and the operations on one setting, the error messages, and the custom
 * label list. Tests of the module-wide record share the fixture, which resets that record first,
 * so they can change rows freely and in any order. Within a test the order of calls often matters,
 * because a refused call is judged by what the row still holds from the call before. The custom
 * label tests each build a list of their own and need no reset.
 */
#include "svfiletool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Row returns a reference into the live table, so a test can set ranges and availability directly
// instead of loading a function file. Such changes last until the next SetUp.
class SettingsModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  ParamDef& Row(int i) { return g_RcInfo.pParam[i]; }
};

TEST_F(SettingsModelTest, StartingValues) {
  EXPECT_EQ(g_RcInfo.nCount, 17);
  EXPECT_STREQ(g_RcInfo.szName, "");
  EXPECT_EQ(Row(kCopies).nValue, 1);
  EXPECT_EQ(Row(kCopies).nSelected, -1);
  // The sum is 3 only if each of the three flags is 1, given that flags are 0 or 1 here.
  EXPECT_EQ(
      Row(kLanguage).nAvailable[0] + Row(kLanguage).nAvailable[1] + Row(kLanguage).nAvailable[2],
      3);
  EXPECT_EQ(Row(kMediaSize).nItemCount, 29);
  EXPECT_STREQ(Row(kMediaSize).ppszValueName[10], "102x152");
  EXPECT_STREQ(Row(kMediaSize).ppszDisplayName[26], "DT102mmx152mm");
  EXPECT_EQ(Row(kMediaSize).pnItemCode[28], 28);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(Row(i).nId, i);
    EXPECT_EQ(Row(i).nMin, 0);
    EXPECT_EQ(Row(i).nMax, 0);
    // Copies is left out because its selection starts at -1; the other numerical rows start with 0
    // there, although they have no items to select.
    if (i != kCopies) {
      EXPECT_EQ(Row(i).nSelected, 0) << i;
    }
    if (i != kLanguage) {
      // Checking item 0 is enough to show that a row other than Language does not start with its
      // first item offered, even though that item is the one selected.
      EXPECT_EQ(Row(i).nAvailable[0], 0) << i;
    }
  }
}

// A record of the caller's own starts as ResetSettings leaves the module's,
// on a table of its own, and what is set in it stays there.
TEST_F(SettingsModelTest, OwnRecordStartsAsTheModulesAndStaysApart) {
  SettingsRecord record;
  EXPECT_EQ(record.rcInfo.pParam, record.table);
  EXPECT_EQ(record.rcInfo.nCount, kParamCount);
  EXPECT_STREQ(record.rcInfo.szName, "");
  EXPECT_STREQ(record.rcInfo.szMediaSize, "");
  EXPECT_EQ(record.customTapes.nCount, 0);
  EXPECT_EQ(record.customTapes.nSelected, -1);
  for (int i = 0; i < kParamCount; ++i) {
    SCOPED_TRACE(i);
    const ParamDef& own = record.table[i];
    const ParamDef& module = Row(i);
    // The key, option and name arrays are compared by address, not by text: both tables are copied
    // from the same constant rows and must share their strings.
    EXPECT_EQ(own.nId, module.nId);
    EXPECT_EQ(own.pszKey, module.pszKey);
    EXPECT_EQ(own.pszOption, module.pszOption);
    EXPECT_EQ(own.nItemCount, module.nItemCount);
    EXPECT_EQ(own.ppszDisplayName, module.ppszDisplayName);
    EXPECT_EQ(own.ppszValueName, module.ppszValueName);
    EXPECT_EQ(own.pnItemCode, module.pnItemCode);
    // All kMaxItems slots are compared, including those beyond the row's item count.
    EXPECT_TRUE(std::equal(own.nAvailable, own.nAvailable + kMaxItems, module.nAvailable));
    EXPECT_EQ(own.nMax, module.nMax);
    EXPECT_EQ(own.nMin, module.nMin);
    EXPECT_EQ(own.nValue, module.nValue);
    EXPECT_EQ(own.nSelected, module.nSelected);
  }

  // The load has to come before the settings below: with the starting range of 0 to 0 and no item
  // offered, the checked calls would refuse both "400" and "DITHER".
  LoadFuncText(
      "[SelectionItem]\nCopies={\"1~500\"}\nHalftone={ERROR,DITHER}\n[CustomTape]\n"
      "SvL_62X1_____093E01D7E240/Shelf Tag\n",
      &record.rcInfo, &record.customTapes);
  EXPECT_EQ(SetNumericalParam(kCopies, "400", &record.rcInfo, 1), kSettingOk);
  EXPECT_EQ(SelectParamItem(kHalftone, "DITHER", &record.rcInfo, 1), kSettingOk);
  EXPECT_EQ(record.table[kCopies].nMax, 500);
  EXPECT_EQ(record.table[kCopies].nValue, 400);
  EXPECT_EQ(record.customTapes.nCount, 1);
  // The module's own rows must still show the starting values: Copies with maximum 0 and value 1,
  // and DITHER (item 2) not offered.
  EXPECT_EQ(Row(kCopies).nMax, 0);
  EXPECT_EQ(Row(kCopies).nValue, 1);
  EXPECT_EQ(Row(kHalftone).nSelected, 0);
  EXPECT_EQ(Row(kHalftone).nAvailable[2], 0);
  EXPECT_EQ(g_CustomTapeList.nCount, 0);
}

// The cases cover the split at the first "=" ("Feed==5" gives the value "=5"), an empty key, a key
// that merely begins with a known one, and a difference in case. An unknown key still delivers its
// value.
TEST_F(SettingsModelTest, FindParamByKey) {
  struct Case {
    const char* line;
    int result;
    const char* value;
  } cases[] = {
      {"Copies=3", 0, "3"},     {"MediaSize=DT102x51", 16, "DT102x51"},
      {"copies=3", -1, "3"},    {"Feed==5", 15, "=5"},
      {"=5", -1, "5"},          {"Copies", -2, "untouched"},
      {"Language=us", 1, "us"}, {"CopiesX=1", -1, "1"},
  };
  for (const Case& c : cases) {
    // The buffer is filled afresh for each case, so "untouched" after the line without "=" shows
    // that nothing was written to it.
    char value[kLineBufferSize] = "untouched";
    EXPECT_EQ(FindParamByKey(c.line, value), c.result) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
  }
}

TEST_F(SettingsModelTest, FindParamByOption) {
  EXPECT_EQ(FindParamByOption("-media"), 16);
  EXPECT_EQ(FindParamByOption("-Media"), -1);
  EXPECT_EQ(FindParamByOption("-copy"), 0);
  // "-cut" is also the beginning of "-cutlabel" and "-cutend"; the answer 3 shows that the whole
  // option is compared.
  EXPECT_EQ(FindParamByOption("-cut"), 3);
  EXPECT_EQ(FindParamByOption(""), -1);
  // "Language" is a key and not an option, and the row's null option must be passed over without a
  // crash.
  EXPECT_EQ(FindParamByOption("Language"), -1);
}

TEST_F(SettingsModelTest, GetParamType) {
  const int expected[17] = {1, 2, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(GetParamType(i, &g_RcInfo), expected[i]) << i;
  EXPECT_EQ(GetParamType(17, &g_RcInfo), 3);
  EXPECT_EQ(GetParamType(-1, &g_RcInfo), 3);
  // The copy shares the module's table and differs just in nCount, so index 10 becomes invalid
  // while index 9, the last one left, is still numerical.
  RcInfo shorter = g_RcInfo;
  shorter.nCount = 10;
  EXPECT_EQ(GetParamType(10, &shorter), 3);
  EXPECT_EQ(GetParamType(9, &shorter), 1);
}

// The call runs in a child process that must die with "pRcInfo" in its error output, which the
// text of the failed assertion supplies. The test therefore needs a build with assertions on.
TEST(SettingsModelDeathTest, GetParamTypeAssertsRecord) {
  EXPECT_DEATH(GetParamType(0, nullptr), "pRcInfo");
}

TEST_F(SettingsModelTest, SetNumericalParamWithCheck) {
  // The range is still 0 to 0 here, so 0 is the one number accepted, and the refused "2" leaves it
  // stored.
  EXPECT_EQ(SetNumericalParam(kCopies, "0", &g_RcInfo, 1), 0);
  EXPECT_EQ(Row(kCopies).nValue, 0);
  EXPECT_EQ(SetNumericalParam(kCopies, "2", &g_RcInfo, 1), -3);
  EXPECT_EQ(Row(kCopies).nValue, 0);
  Row(kCopies).nMin = 1;
  Row(kCopies).nMax = 999;
  // The cases run in order on one row: the stored 7 set by " +7" is what each refused text after
  // it must leave in place. "abc" is refused because it reads as 0, below the minimum of 1.
  struct Case {
    const char* text;
    int result;
    int stored;
  } cases[] = {
      {"1", 0, 1},
      {"999", 0, 999},
      {"12abc", 0, 12},
      {" +7", 0, 7},
      {"1000", -3, 7},
      {"abc", -3, 7},
      {"-1", -3, 7},
      // Beyond 32 bits a number must not wrap into the range.
      {"4294967297", -3, 7},
      {"99999999999999999999999", -3, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetNumericalParam(kCopies, c.text, &g_RcInfo, 1), c.result) << c.text;
    EXPECT_EQ(Row(kCopies).nValue, c.stored) << c.text;
  }
}

// Feed still has the range 0 to 0, so both numbers would fail a check. 70000 is stored as 70000 -
// 65536 = 4464, while -7 fits and is kept.
TEST_F(SettingsModelTest, SetNumericalParamWithoutCheckKeepsLow16Bits) {
  EXPECT_EQ(SetNumericalParam(kFeed, "-7", &g_RcInfo, 0), 0);
  EXPECT_EQ(Row(kFeed).nValue, -7);
  EXPECT_EQ(SetNumericalParam(kFeed, "70000", &g_RcInfo, 0), 0);
  EXPECT_EQ(Row(kFeed).nValue, 4464);
}

TEST_F(SettingsModelTest, SelectParamItem) {
  EXPECT_EQ(SelectParamItem(kCollate, "on", &g_RcInfo, 0), -1);
  EXPECT_EQ(Row(kCollate).nSelected, 0);
  // ON is not offered at this point, yet it is selected, because the check is off.
  EXPECT_EQ(SelectParamItem(kCollate, "ON", &g_RcInfo, 0), 0);
  EXPECT_EQ(Row(kCollate).nSelected, 1);
  EXPECT_EQ(SelectParamItem(kCopies, "1", &g_RcInfo, 0), -1);  // no items
}

// The steps build on each other: the refusal clears the selection to -1, offering item 1 lets ON
// be selected, and the unknown "MAYBE" then leaves that selection alone. An unknown name and a
// refused one thus differ in what they do to the row.
TEST_F(SettingsModelTest, SelectAvailableItem) {
  EXPECT_EQ(SelectAvailableItem(kCollate, "ON", &g_RcInfo), -2);
  EXPECT_EQ(Row(kCollate).nSelected, -1);
  Row(kCollate).nAvailable[1] = 1;
  EXPECT_EQ(SelectAvailableItem(kCollate, "ON", &g_RcInfo), 0);
  EXPECT_EQ(Row(kCollate).nSelected, 1);
  EXPECT_EQ(SelectAvailableItem(kCollate, "MAYBE", &g_RcInfo), -1);
  EXPECT_EQ(Row(kCollate).nSelected, 1);
  Row(kCollate).nAvailable[0] = 2;  // only 1 means offered
  EXPECT_EQ(SelectAvailableItem(kCollate, "OFF", &g_RcInfo), -2);
}

// A subject is ignored by codes 3, 4 and 5, and a null one selects the shorter form of codes 1, 2,
// 11 and 12. Codes 0 and 13 print nothing but are still returned, so a caller can pass the result
// on as it is.
TEST(ReportErrorTest, Messages) {
  struct Case {
    unsigned code;
    const char* subject;
    const char* message;
  } cases[] = {
      {1, "/x/rc", "Error: /x/rc :cannot open file !!\n"},
      {1, nullptr, "Error: cannot open file !!\n"},
      {2, "-X lp0", "Error: -X lp0 :invalid option !!\n"},
      {2, nullptr, "Error: invalid option !!\n"},
      {3, "s", "Error: exception handling !!\n"},
      {4, "s", "Error: section not found !!\n"},
      {5, "anything", "Error: invalid printer name at rc-file !!\n"},
      {6, "p", "Error: p :invalid format found in paperinf !!\n"},
      {7, "p", "Error: p: paper info not found in paperinf !!\n"},
      {8, "m", "Error: m: this model is not supported !!\n"},
      {9, nullptr, "Error: memory allocation failed !!\n"},
      {10, nullptr, "Error: error occurred at print phase !!\n"},
      {11, "-media 62x29", "Error: -media 62x29 :prohibited item is selected !!\n"},
      {11, nullptr, "Error: prohibited item is selected !!\n"},
      {12, "-copy 0", "Error: -copy 0 :out of setting range !!\n"},
      {12, nullptr, "Error: out of setting range !!\n"},
      {0, "x", ""},
      {13, "x", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportError(c.code, c.subject), static_cast<int>(c.code));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.code;
  }
}

TEST(TraceLogTest, DiscardsEverything) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(TraceLog("trace %d %s\n", 1, "x"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CustomTapeListTest, FirstNameAndFirstIdWin) {
  CustomTapeList list;
  EXPECT_EQ(AddCustomTape(&list, "Box", "ID1"), 1);
  // The result is the number of entries after the call, so a dropped duplicate shows as an
  // unchanged count. Either a known name or a known ID is enough to drop an entry.
  EXPECT_EQ(AddCustomTape(&list, "Box", "ID2"), 1);
  EXPECT_EQ(AddCustomTape(&list, "Other", "ID1"), 1);
  // "Other" was dropped a moment ago for its ID and is accepted now, so a dropped entry must not
  // leave its name behind in the index.
  EXPECT_EQ(AddCustomTape(&list, "Other", "ID3"), 2);
  // Names and IDs may have up to 32 characters; 33 in either gives -1 and adds nothing, which the
  // later count of 3 confirms.
  EXPECT_EQ(AddCustomTape(&list, std::string(33, 'n').c_str(), "ID4"), -1);
  EXPECT_EQ(AddCustomTape(&list, "n", std::string(33, 'i').c_str()), -1);
  EXPECT_EQ(AddCustomTape(&list, std::string(32, 'n').c_str(), std::string(32, 'i').c_str()), 3);
  EXPECT_EQ(list.nCount, 3);
  EXPECT_STREQ(list.pEntries[0].szId, "ID1");
  EXPECT_STREQ(list.pEntries[1].szName, "Other");
  EXPECT_EQ(FindCustomTapeByName(&list, "Other"), 1);
  EXPECT_EQ(FindCustomTapeById(&list, "ID3"), 1);
  EXPECT_EQ(FindCustomTapeByName(&list, "other"), -1);
}

TEST(CustomTapeListTest, ManyEntriesKeepOrderAndIndex) {
  CustomTapeList list;
  const int kCount = 100000;
  for (int i = 0; i < kCount; ++i) {
    std::string n = "name" + std::to_string(i);
    std::string id = "id" + std::to_string(i);
    ASSERT_EQ(AddCustomTape(&list, n.c_str(), id.c_str()), i + 1);
  }
  // The step of 997 samples about a hundred positions across the list. Adding a known name again
  // must return the full count, and as each of those entries is dropped, the ID "fresh" stays
  // unused.
  for (int i = 0; i < kCount; i += 997) {
    EXPECT_EQ(FindCustomTapeByName(&list, ("name" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(FindCustomTapeById(&list, ("id" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(AddCustomTape(&list, ("name" + std::to_string(i)).c_str(), "fresh"), kCount);
  }
  ClearCustomTapeList(&list);
  EXPECT_EQ(list.nCount, 0);
  // After clearing, a lookup must miss even a name that was indexed before; a stale index would
  // lead to an entry that is gone.
  EXPECT_EQ(FindCustomTapeByName(&list, "name1"), -1);
}

// Adding a batch gives the list that adding its entries one at a time gives:
// the same entries in the same order, the first name and the first ID winning
// also within one batch and across the index's growth.
TEST(CustomTapeListTest, BatchAddsLikeOneAtATime) {
  std::vector<CustomTape> entries;
  for (int i = 0; i < 5000; ++i) {
    CustomTape entry;
    // Entry 3 repeats "name1" and entry 5 repeats "id4". The two patterns also meet: entry 71 is
    // dropped for repeating "id70", so entry 73, which repeats "name71", is the first to hold that
    // name and is kept.
    std::string name = "name" + std::to_string(i % 7 == 3 ? i - 2 : i);  // repeats a name
    std::string id = "id" + std::to_string(i % 11 == 5 ? i - 1 : i);     // repeats an ID
    snprintf(entry.szName, sizeof entry.szName, "%s", name.c_str());
    snprintf(entry.szId, sizeof entry.szId, "%s", id.c_str());
    entries.push_back(entry);
  }
  CustomTapeList single;
  // The list built one entry at a time is the reference that each batch size below is measured
  // against.
  for (const CustomTape& entry : entries) AddCustomTape(&single, entry.szName, entry.szId);
  for (int nBatch : {1, 5, 32, 33, 64, 5000}) {
    CustomTapeList batched;
    // One batch size also reserves room for more than all 5000 entries, so batches are tested both
    // with and without space set aside.
    if (nBatch == 33) {
      ASSERT_TRUE(ReserveCustomTapes(&batched, 6000));
    }
    for (size_t i = 0; i < entries.size(); i += static_cast<size_t>(nBatch)) {
      // The last batch may be shorter: with 64 at a time, 5000 entries leave 8 for it.
      int n = static_cast<int>(std::min(entries.size() - i, static_cast<size_t>(nBatch)));
      AddCustomTapes(&batched, &entries[i], n);
    }
    ASSERT_EQ(batched.nCount, single.nCount) << nBatch;
    for (int i = 0; i < single.nCount; ++i) {
      ASSERT_STREQ(batched.pEntries[i].szName, single.pEntries[i].szName) << nBatch;
      ASSERT_STREQ(batched.pEntries[i].szId, single.pEntries[i].szId) << nBatch;
      // Looking up each kept name and ID must lead back to its position, which checks the index as
      // well as the array.
      ASSERT_EQ(FindCustomTapeByName(&batched, single.pEntries[i].szName), i) << nBatch;
      ASSERT_EQ(FindCustomTapeById(&batched, single.pEntries[i].szId), i) << nBatch;
    }
  }
  // Every repeated name and ID was dropped: 5000 less the repeats.
  EXPECT_LT(single.nCount, 5000);
  // Entry 3 was given "name1" in place of its own name, so "name3" was never in the input and must
  // not be found.
  EXPECT_EQ(FindCustomTapeByName(&single, "name3"), -1);
}

TEST(CustomTapeListTest, ReserveKeepsEntriesInPlaceAndLeavesTheIndexAlone) {
  CustomTapeList list;
  ASSERT_EQ(AddCustomTape(&list, "Box", "ID1"), 1);
  ASSERT_TRUE(ReserveCustomTapes(&list, 1000));
  EXPECT_GE(list.nCapacity, 1000);
  // The address is taken after the reservation, since reserving may itself move the entries; from
  // here on the 999 further additions must fit in place.
  const CustomTape* pEntries = list.pEntries;
  for (int i = 2; i <= 1000; ++i) {
    ASSERT_EQ(
        AddCustomTape(&list, ("n" + std::to_string(i)).c_str(), ("i" + std::to_string(i)).c_str()),
        i);
  }
  EXPECT_EQ(list.pEntries, pEntries);  // no entry was moved
  EXPECT_EQ(FindCustomTapeByName(&list, "Box"), 0);
  // Entry i sits at position i - 1, because "Box" took position 0 and the loop began at 2.
  EXPECT_EQ(FindCustomTapeById(&list, "i1000"), 999);
  EXPECT_TRUE(ReserveCustomTapes(&list, 10));  // less than there is: nothing to do
  EXPECT_EQ(list.pEntries, pEntries);
}

}  // namespace
