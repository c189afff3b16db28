// The table files checked from outside: Debian's python3-dbfread reads what the engine
// writes, and the engine reads what python3-dbf writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/core.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"

namespace {

using namespace tabletest;
using platform::PStr;

const char* kPython = "/usr/bin/python3";

// True only when the import succeeds, so a missing module and a missing interpreter alike end in a
// skipped test rather than a failed one.
bool PythonHas(const char* module) {
  std::string cmd = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs the script with /usr/bin/python3 in the current directory; its standard output.
std::string RunPython(const std::string& script) {
  WriteBytes("check.py", script);
  // Errors are joined to the output, so a Python traceback shows up in the failed comparison of
  // the calling test.
  std::string cmd = std::string(kPython) + " check.py 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(TableTest, DbfreadReadsEveryValueTheEngineWrites) {
  if (!PythonHas("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  store::CreateTable("OUT.DBF", kSampleFields, 6);
  Sample s{};
  store::USE("OUT", &s, sizeof s);
  struct Row {
    const char* name;
    int count;
    double price;
    bool flag;
    const char* when;
  };
  // The rows go to the limits of the fields: ten characters fill NAME, 99999 fills N(5,0) and
  // 99999.99 fills N(8,2). The blank date must come back as null.
  const Row rows[] = {
      {"Caf\x82 \x9C", 42, 12.5, true, "12/31/89"},  // code page 437: e-acute, pound sign
      {"", -7, -3.25, false, "  /  /  "},
      {"ten chars!", 99999, 99999.99, true, "01/01/25"},
      {"gone", 1, 1, false, "02/03/04"},
  };
  for (const Row& r : rows) {
    SetSample(&s, r.name, r.count, r.price, r.flag, r.when);
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }
  store::DeleteRec();  // the last one
  // Closing completes the header with the record count before another process reads the file.
  store::CloseDatabases();
  std::string out = RunPython(R"(
import json
from dbfread import DBF
t = DBF('OUT.DBF', encoding='cp437', ignore_missing_memofile=True)
for r in t:
    print(json.dumps([r['NAME'], r['COUNT'], r['PRICE'], r['FLAG'],
                      r['WHEN'].isoformat() if r['WHEN'] else None]))
raw = DBF('OUT.DBF', encoding='cp437', raw=True, ignore_missing_memofile=True)
print(json.dumps([r['NOTE'].decode('ascii') for r in raw]))
print('deleted', len(t.deleted), 'fields', [(f.name, f.type, f.length, f.decimal_count) for f in t.fields])
)");
  // Only three rows are printed, since dbfread keeps the deleted fourth in t.deleted. The JSON
  // output writes non-ASCII characters as escapes, so byte 0x82 arrives as the escape for e-acute.
  // NOTE is read raw as ten characters, right-aligned: count 42 went with a note of 420.
  EXPECT_EQ(out,
            "[\"Caf\\u00e9 \\u00a3\", 42, 12.5, true, \"1989-12-31\"]\n"
            "[\"\", -7, -3.25, false, null]\n"
            "[\"ten chars!\", 99999, 99999.99, true, \"2025-01-01\"]\n"
            "[\"       420\", \"       -70\", \"    999990\"]\n"
            "deleted 1 fields [('NAME', 'C', 10, 0), ('COUNT', 'N', 5, 0), ('PRICE', 'N', 8, 2), "
            "('FLAG', 'L', 1, 0), ('WHEN', 'D', 8, 0), ('NOTE', 'M', 10, 0)]\n");
}

#pragma pack(push, 1)
// USE compares the declared size with what the file's fields need, so the members must follow the
// fields in order, packed, after the deletion flag. COUNT has no decimals and takes an integer,
// PRICE has three and takes a Real48.
struct Foreign {
  bool deleted;
  PStr<12> name;
  std::int32_t count;
  store::Real48 price;
  bool flag;
  PStr<10> when;
};
#pragma pack(pop)

TEST_F(TableTest, EngineReadsWhatPythonDbfWrites) {
  if (!PythonHas("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  std::string out = RunPython(R"(
import datetime, dbf
t = dbf.Table('foreign.dbf', 'name C(12); count N(6,0); price N(9,3); flag L; when D',
              dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('Cessna 172', 123, 45.125, True, datetime.date(1989, 12, 31)))
t.append(('Caf\u00e9', -5, -0.5, False, None))
t.append(('last', 0, 0, True, datetime.date(2024, 2, 29)))
dbf.delete(t[1])
t.close()
print('ok')
)");
  // A failure in the script ends the test here and shows its error text.
  ASSERT_EQ(out, "ok\n");
  Foreign f{};
  store::USE("FOREIGN", &f, sizeof f);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecCount(), 3);
  EXPECT_EQ(f.name.str(), "Cessna 172  ");
  EXPECT_EQ(+f.count, 123);
  EXPECT_NEAR(store::FromReal48(f.price), 45.125, 1e-9);
  EXPECT_TRUE(f.flag);
  EXPECT_EQ(f.when.str(), "12/31/89");
  EXPECT_FALSE(f.deleted);
  store::SKIP(1);
  EXPECT_EQ(f.name.str(), "Caf\x82        ");
  EXPECT_EQ(+f.count, -5);
  EXPECT_NEAR(store::FromReal48(f.price), -0.5, 1e-9);
  EXPECT_FALSE(f.flag);
  EXPECT_EQ(f.when.str(), "  /  /  ");
  // Python counts from 0, so t[1] is this second record. It is still visited because the deleted
  // filter is off.
  EXPECT_TRUE(f.deleted);
  store::SKIP(1);
  EXPECT_EQ(f.name.str(), "last        ");
  EXPECT_EQ(f.when.str(), "02/29/24");
  store::SKIP(1);
  EXPECT_TRUE(store::Eof());
  EXPECT_EQ(store::ErrorCode, 0);
}

}  // namespace
