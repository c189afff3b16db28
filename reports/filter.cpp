#include "reports/filter.h"

#include <algorithm>
#include <cstring>

#include "logbook/catalogue.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "reports/recordfile.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/picklist.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace reports {

FilterRecord CurrentFilter;

namespace {

constexpr std::string_view kConnectorNames[] = {"AND   ", "OR    ", "EXCEPT"};
constexpr std::string_view kOperatorTexts[] = {
    "is equal to        ", "is not equal to    ", "is greater than    ", "is less than       ",
    "is g.t or equal to ", "is l.t or equal to ", "begins with        ", "does not begin with",
    "contains           ", "does not contain   ",
};
constexpr int kConnectors = 3;
constexpr int kLabelWidth = 20;
constexpr int kOperatorWidth = 19;
constexpr int kValueWidth = 20;
constexpr int kConnectorWidth = 6;
constexpr std::size_t kFileNameMax = 15;
using platform::kDosReadError;
constexpr const char* kLoadContext = "loading filter.";
constexpr const char* kSaveContext = "saving filter.";

FilterFieldCatalogue g_fields;
// The value reference of each condition, looked up by PrepareFilter.
const void* valueRefs[kFilterConditions] = {};

// The editor window's interior corners (0-based rows and columns).
struct EditorWindow {
  int top = 0, left = 0, bottom = 0, right = 0;
} win;

bool CatalogueComplete(const FilterFieldCatalogue& c) {
  return c.label != nullptr && c.ref != nullptr && c.kind != nullptr && c.picture != nullptr &&
         c.width != nullptr && c.decimals != nullptr;
}

bool FieldInCatalogue(int field) { return field >= 1 && field <= g_fields.count; }

std::string FieldLabel(int field) {
  std::string label =
      FieldInCatalogue(field) ? g_fields.label(static_cast<std::int16_t>(field)) : "";
  label.resize(kLabelWidth, ' ');
  return label;
}

int FieldKind(int field) {
  return FieldInCatalogue(field) ? g_fields.kind(static_cast<std::int16_t>(field)) : 0;
}

int FieldWidth(int field) {
  return FieldInCatalogue(field) ? g_fields.width(static_cast<std::int16_t>(field)) : 0;
}

int FieldDecimals(int field) {
  return FieldInCatalogue(field) ? g_fields.decimals(static_cast<std::int16_t>(field)) : 0;
}

std::string FieldPicture(int field) {
  return FieldInCatalogue(field) ? g_fields.picture(static_cast<std::int16_t>(field)) : "";
}

FilterCondition& Condition(int k) { return CurrentFilter.Conditions[k - 1]; }

// The condition's value slot for its kind.
void* ValueSlot(FilterCondition& c) {
  switch (c.Kind) {
    case ui::kKindByte:
    case ui::kKindLogical:
      return &c.ByteValue;
    case ui::kKindShort:
      return &c.ShortValue;
    case ui::kKindReal:
      return &c.RealValue;
    case ui::kKindText:
      return &c.TextValue;
    default:
      return &c.LongValue;
  }
}

// The record's number at the reference, sign-extended by kind.
std::int32_t ReadNumber(const void* ref, int kind) {
  switch (kind) {
    case ui::kKindByte: {
      std::int8_t v;
      std::memcpy(&v, ref, sizeof v);
      return v;
    }
    case ui::kKindShort: {
      std::int16_t v;
      std::memcpy(&v, ref, sizeof v);
      return v;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, ref, sizeof v);
      return v;
    }
  }
}

std::int32_t ConditionNumber(const FilterCondition& c) {
  switch (c.Kind) {
    case ui::kKindByte:
      return static_cast<std::int8_t>(c.ByteValue);
    case ui::kKindShort:
      return c.ShortValue;
    default:
      return c.LongValue;
  }
}

template <typename T>
bool Compare(T r, T v, int op, bool* holds) {
  switch (op) {
    case kOpEqual:
      *holds = r == v;
      return true;
    case kOpNotEqual:
      *holds = r != v;
      return true;
    case kOpGreater:
      *holds = r > v;
      return true;
    case kOpLess:
      *holds = r < v;
      return true;
    case kOpGreaterOrEqual:
      *holds = r >= v;
      return true;
    case kOpLessOrEqual:
      *holds = r <= v;
      return true;
    default:
      return false;
  }
}

// Character codes as unsigned bytes; a text that is a prefix of the other is the smaller.
int CompareTexts(std::string_view r, std::string_view v) {
  std::size_t n = std::min(r.size(), v.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(r[i]), b = static_cast<unsigned char>(v[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (r.size() == v.size()) return 0;
  return r.size() < v.size() ? -1 : 1;
}

bool TextHolds(std::string_view r, std::string_view v, int op) {
  if (op >= kOpEqual && op <= kOpLessOrEqual) {
    bool holds = true;
    Compare(CompareTexts(r, v), 0, op, &holds);
    return holds;
  }
  std::size_t end = v.find_last_not_of(' ');
  std::string_view wanted =
      end == std::string_view::npos ? std::string_view() : v.substr(0, end + 1);
  // An empty value is never found.
  bool begins = !wanted.empty() && r.substr(0, wanted.size()) == wanted;
  bool found = !wanted.empty() && r.find(wanted) != std::string_view::npos;
  switch (op) {
    case kOpBeginsWith:
      return begins;
    case kOpNotBeginsWith:
      return !begins;
    case kOpContains:
      return found;
    case kOpNotContains:
      return !found;
    default:
      return true;
  }
}

std::string_view TextAt(const void* ref) {
  const unsigned char* p = static_cast<const unsigned char*>(ref);
  return std::string_view(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The editor.

int ConditionRow(int k) { return win.top + k + 1; }

void DrawTitle() {
  ui::SayAt(win.top, win.left, ui::Fit(CurrentFilter.Title.str(), kFilterTitleWidth));
}

void DrawCondition(int k) {
  const FilterCondition& c = Condition(k);
  int row = ConditionRow(k);
  if (k > 1) {
    std::string_view name = ConnectorName(c.Connector);
    ui::SayAt(row, win.left, name.empty() ? ui::Spaces(kConnectorWidth) : std::string(name));
  }
  ui::SayAt(row, win.left + 8, c.Field > 0 ? FieldLabel(c.Field) : ui::Spaces(kLabelWidth));
  std::string_view op = OperatorText(c.Operator);
  ui::SayAt(row, win.left + 30, op.empty() ? ui::Spaces(kOperatorWidth) : std::string(op));
  ui::SayAt(row, win.left + 51, ConditionValueText(k));
}

void DrawFilter() {
  DrawTitle();
  for (int k = 1; k <= kFilterConditions; ++k) DrawCondition(k);
}

void Highlight(int row, int col, int count) {
  const services::ColourSet& set = services::GetColourSet(services::kBoxColours);
  ui::PaintAttr(row, col, count, set.enhancedFg, set.enhancedBg);
}

std::string ConnectorItem(int item) { return std::string(ConnectorName(item)); }
std::string FieldItem(int item) { return FieldLabel(item); }
std::string OperatorItem(int item) { return std::string(OperatorText(item)); }

// A pick list under the condition lines, over the command bar; the result of PickList.
// A tall list (the fields) takes every row the screen has above its last line, so that a
// pilot sees a good part of the catalogue at once (PgUp and PgDn move by that many, a
// letter to the next field starting with it).
std::int32_t PickBelow(int lastCol, ui::PickItemFunction items, int count, int start,
                       bool tall = false) {
  if (count < 1) return 0;
  int top = win.top + 12, bottom = win.top + 16;
  if (tall) {
    top = 1;
    bottom = std::min(platform::kScreenRows - 2, top + count + 1);
  }
  ui::SetPickWindow(top, win.left, bottom, lastCol, 2, "");
  ui::PushWindow(win.left + 1, top + 1, lastCol + 1, bottom + 1);
  std::int32_t choice = ui::PickList(items, 1, count, std::clamp(start, 1, count));
  ui::PopWindow();
  return choice;
}

int OperatorCount(int kind) {
  switch (kind) {
    case ui::kKindByte:
    case ui::kKindShort:
    case ui::kKindLong:
    case ui::kKindDate:
    case ui::kKindTime:
    case ui::kKindDuration:
      return kOpLessOrEqual;
    case ui::kKindLogical:
      return kOpEqual;
    default:
      return kFilterOperators;
  }
}

// Runs the field editor on one field with Enter as the only extra exit key.
void ReadOneField() { ui::ReadGetsWith({platform::kKeyEnter}, false); }

bool EditValue(int k) {
  FilterCondition& c = Condition(k);
  int row = ConditionRow(k);
  Highlight(row, win.left + 51, kValueWidth);
  ui::PushWindow(1, win.top + 13, 80, win.top + 18);
  ui::SayAt(win.top + 14, win.left, "Value");
  ui::ClearGets();
  int textWidth = kFilterTextWidth;
  if (c.Field > 0 && FieldInCatalogue(c.Field)) {
    textWidth = std::clamp(FieldWidth(c.Field), 1, kFilterTextWidth);
    ui::AddGetWithCapacity(1, win.top + 14, win.left + 6, ValueSlot(c), c.Kind, FieldWidth(c.Field),
                           FieldDecimals(c.Field), kFilterTextWidth);
    ui::SetGetPicture(FieldPicture(c.Field));
  } else {
    ui::AddGet(1, win.top + 14, win.left + 6, &c.TextValue, ui::kKindText, kFilterTextWidth, 0);
  }
  ReadOneField();
  bool stop = ui::LastKey == platform::kKeyEsc;
  c.TextValue.pad(textWidth);
  ui::PopWindow();
  DrawCondition(k);
  return !stop;
}

// The four steps of condition k; false when one ended without a choice.
bool EditCondition(int k) {
  FilterCondition& c = Condition(k);
  int row = ConditionRow(k);
  if (k > 1) {
    Highlight(row, win.left, kConnectorWidth);
    std::int32_t choice =
        PickBelow(win.left + 7, ConnectorItem, kConnectors,
                  c.Connector >= 1 && c.Connector <= kConnectors ? c.Connector : 1);
    if (choice > 0) c.Connector = static_cast<std::int16_t>(choice);
    DrawCondition(k);
    if (choice <= 0) return false;
  }
  Highlight(row, win.left + 8, kLabelWidth);
  std::int32_t choice =
      PickBelow(win.left + 21, FieldItem, g_fields.count, c.Field >= 1 ? c.Field : 1, true);
  if (choice > 0) {
    c.Field = static_cast<std::int16_t>(choice);
    c.Kind = static_cast<std::uint8_t>(FieldKind(c.Field));
    if (c.Kind == ui::kKindDate && c.LongValue == 0) c.LongValue = -1;
  }
  DrawCondition(k);
  if (choice <= 0) return false;

  Highlight(row, win.left + 30, kOperatorWidth);
  int count = OperatorCount(c.Kind);
  choice = PickBelow(win.left + 20, OperatorItem, count, std::min<int>(c.Operator, count));
  if (choice > 0) c.Operator = static_cast<std::int16_t>(choice);
  DrawCondition(k);
  if (choice <= 0) return false;

  return EditValue(k);
}

void EditTitle() {
  ui::ClearGets();
  ui::AddGet(1, win.top, win.left, &CurrentFilter.Title, ui::kKindText, kFilterTitleWidth, 0);
  ReadOneField();
  CurrentFilter.Title.pad(kFilterTitleWidth);
  DrawTitle();
}

void EditFilter() {
  ui::SetScreenOrigin(win.left - 1, win.top + 13);
  ui::ShowScreen(1, "FLTCM2");
  for (int k = 1; k <= kFilterConditions; ++k) {
    if (!EditCondition(k)) break;
  }
  EditTitle();
}

// The save dialog's check of the file name: a DOS name in the current directory, or Esc.
void CheckSaveName(std::int16_t&) {
  ui::GetAccepted =
      ui::LastKey == platform::kKeyEsc || SaveNameAcceptable(CurrentFilter.FileName.view(), ".FLF");
}

void SaveDialog() {
  int top, left, bottom, right;
  services::OpenScreenWindow(55, 4, "FLTSAV", &top, &left, &bottom, &right);
  ui::ClearGets();
  ui::AddGet(1, top, left + 28, &CurrentFilter.FileName, ui::kKindText, kFilterNameWidth, 0);
  ui::SetGetPicture("@!");
  ui::SetGetValid(CheckSaveName);
  ui::AddGet(2, top + 1, left + 20, &CurrentFilter.Title, ui::kKindText, kFilterTitleWidth, 0);
  ui::ShowGets();
  int key = ui::ReadGetsWith({platform::kKeyEsc, platform::kKeyF1}, false);
  ui::PopWindow();
  ui::PopColors();
  CurrentFilter.Title.pad(kFilterTitleWidth);
  if (key != platform::kKeyF1) return;
  std::string name = ui::TrimRight(CurrentFilter.FileName.view());
  if (!SaveNameAcceptable(name, ".FLF")) return;
  name = (name + ".FLF").substr(0, kFileNameMax);
  if (!MayOverwrite(name, "Filter file")) return;
  if (SaveFilter(name)) SayRecordFileSaved("Filter", name);
}

void LoadDialog() {
  int top, left, bottom, right;
  services::OpenScreenWindow(45, 9, "FLTLOD", &top, &left, &bottom, &right);
  ui::SetPickWindow(top, left + 15, top + 6, left + 43, 1, "");
  std::string name = ui::SelectFile("*.FLF NOEXTENSION").substr(0, kFileNameMax);
  ui::PopWindow();
  ui::PopColors();
  LoadFilter(name);
}

}  // namespace

std::string_view ConnectorName(int connector) {
  if (connector < 1 || connector > kConnectors) return {};
  return kConnectorNames[connector - 1];
}

std::string_view OperatorText(int op) {
  if (op < 1 || op > kFilterOperators) return {};
  return kOperatorTexts[op - 1];
}

void ResetFilterRecord(FilterRecord* filter) {
  std::memset(filter, 0, sizeof *filter);
  filter->FileName.assign("");
  filter->Title.assign("Untitled");
  for (FilterCondition& c : filter->Conditions) {
    c.Connector = kNoConnector;
    c.Field = kNoField;
    c.Operator = kNoOperator;
    c.Kind = ui::kKindText;
    c.TextValue.assign(std::string(kFilterTextWidth, ' '));
  }
}

void ResetFilter() {
  ResetFilterRecord(&CurrentFilter);
  std::fill(std::begin(valueRefs), std::end(valueRefs), nullptr);
}

void InitFilters() {
  g_fields = FilterFieldCatalogue{};
  ResetFilter();
}

void UseFilterFields(const FilterFieldCatalogue& catalogue) {
  g_fields = CatalogueComplete(catalogue) ? catalogue : FilterFieldCatalogue{};
  if (g_fields.count < 0) g_fields.count = 0;
  ResetFilter();
}

void UseFlightFieldsInFilter() {
  FilterFieldCatalogue c;
  c.count = logbook::kFlightFieldCount;
  c.label = logbook::FlightFieldLabel;
  c.ref = logbook::FlightFieldRef;
  c.kind = logbook::FlightFieldKind;
  c.picture = logbook::FlightFieldPicture;
  c.width = logbook::FlightFieldWidth;
  c.decimals = logbook::FlightFieldDecimals;
  UseFilterFields(c);
}

bool PrepareFilter() {
  bool any = false;
  for (int k = 1; k <= kFilterConditions; ++k) {
    const FilterCondition& c = Condition(k);
    valueRefs[k - 1] = nullptr;
    if (c.Field <= 0) continue;
    any = true;
    if (FieldInCatalogue(c.Field) && FieldKind(c.Field) == c.Kind)
      valueRefs[k - 1] = g_fields.ref(c.Field);
  }
  return any;
}

bool ConditionHolds(int k) {
  if (k < 1 || k > kFilterConditions) return true;
  const FilterCondition& c = Condition(k);
  if (c.Field == kNoField || c.Operator == kNoOperator) return true;
  const void* ref = valueRefs[k - 1];
  if (ref == nullptr) return true;
  bool holds = true;
  switch (c.Kind) {
    case ui::kKindByte:
    case ui::kKindShort:
    case ui::kKindLong:
    case ui::kKindDate:
    case ui::kKindTime:
    case ui::kKindDuration:
      Compare(ReadNumber(ref, c.Kind), ConditionNumber(c), c.Operator, &holds);
      return holds;
    case ui::kKindLogical:
      return *static_cast<const std::uint8_t*>(ref) == c.ByteValue;
    case ui::kKindReal: {
      store::Real48 r;
      std::memcpy(&r, ref, sizeof r);
      Compare(store::FromReal48(r), store::FromReal48(c.RealValue), c.Operator, &holds);
      return holds;
    }
    case ui::kKindText:
      return TextHolds(TextAt(ref), c.TextValue.view(), c.Operator);
    default:
      return true;
  }
}

bool FlightPassesFilter() {
  bool result = ConditionHolds(1);
  for (int k = 2; k <= kFilterConditions; ++k) {
    switch (Condition(k).Connector) {
      case kConnectAnd:
        result = result && ConditionHolds(k);
        break;
      case kConnectOr:
        result = result || ConditionHolds(k);
        break;
      case kConnectExcept:
        result = result && !ConditionHolds(k);
        break;
      default:
        break;
    }
  }
  return result;
}

bool InstallFilter() {
  bool any = PrepareFilter();
  store::Set_Filter_To(any ? FlightPassesFilter : nullptr);
  return any;
}

std::vector<void*> FilterVariables() {
  std::vector<void*> variables;
  if (g_fields.ref == nullptr) return variables;
  for (const FilterCondition& c : CurrentFilter.Conditions) {
    if (c.Field < 1 || c.Field > g_fields.count) continue;
    if (void* v = g_fields.ref(c.Field)) variables.push_back(v);
  }
  return variables;
}

std::string FilterTitle() { return CurrentFilter.Title.str(); }

std::string ConditionValueText(int k) {
  if (k < 1 || k > kFilterConditions) return ui::Spaces(kValueWidth);
  FilterCondition& c = Condition(k);
  if (c.Field <= 0) return ui::Spaces(kValueWidth);
  std::string tmpl = FieldPicture(c.Field);
  ui::PictureFunctions functions = 0;
  ui::SplitPicture(&tmpl, &functions);
  std::string text =
      ui::FormatValue(ValueSlot(c), c.Kind, FieldWidth(c.Field), FieldDecimals(c.Field), functions,
                      tmpl, false, kFilterTextWidth);
  return ui::Fit(text, kValueWidth);
}

bool FilterIsSound(const FilterRecord& filter) {
  if (filter.FileName.len > kFilterNameWidth || filter.Title.len > kFilterTitleWidth) return false;
  for (int k = 1; k <= kFilterConditions; ++k) {
    const FilterCondition& c = filter.Conditions[k - 1];
    if (k > 1 && c.Connector != kNoConnector && (c.Connector < 1 || c.Connector > kConnectors))
      return false;
    if (c.Operator != kNoOperator && (c.Operator < 1 || c.Operator > kFilterOperators))
      return false;
    if (c.TextValue.len > kFilterTextWidth) return false;
    if (c.Field == kNoField) continue;
    if (!FieldInCatalogue(c.Field) || FieldKind(c.Field) != c.Kind) return false;
  }
  return true;
}

bool LoadFilter(std::string_view fileName) {
  if (fileName.empty()) return false;
  FilterRecord block;
  if (!LoadRecordFile(fileName, &block, sizeof block, kLoadContext)) return false;
  if (!FilterIsSound(block)) {
    services::IoResultFailed(kDosReadError, kLoadContext);
    return false;
  }
  std::memcpy(&CurrentFilter, &block, sizeof block);
  std::fill(std::begin(valueRefs), std::end(valueRefs), nullptr);
  return true;
}

bool SaveFilter(std::string_view fileName) {
  return SaveRecordFile(fileName, &CurrentFilter, sizeof CurrentFilter, kSaveContext);
}

void FilterForm() {
  services::OpenScreenWindow(71, 16, "FLTFRM", &win.top, &win.left, &win.bottom, &win.right);
  DrawFilter();
  ui::MenuStartItem = 1;
  for (;;) {
    // A library without the bar runs no choice: then the form ends instead of acting on
    // the result of an earlier one.
    ui::MenuChoice = 0;
    ui::MenuExitKey = 0;
    ui::SetScreenOrigin(win.left - 1, win.top + 13);
    ui::ShowScreen(1, "FLTCM1");
    char exitKey = ui::MenuExitKey;
    int choice = ui::MenuChoice;
    if (exitKey == platform::kKeyEsc || exitKey == 0 || choice == 0) break;
    // Up and Down leave the bar without choosing.
    if (exitKey == 5 || exitKey == 24) continue;
    switch (choice) {
      case 1:
        EditFilter();
        break;
      case 2:
        ui::PushMenu();
        LoadDialog();
        ui::PopMenu();
        DrawFilter();
        break;
      case 3:
        ResetFilter();
        DrawFilter();
        break;
      case 4:
        ui::PushMenu();
        SaveDialog();
        ui::PopMenu();
        DrawFilter();
        break;
      default:
        break;
    }
  }
  ui::PopWindow();
  ui::PopColors();
}

}  // namespace reports
