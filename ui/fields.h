// The field editor: a list of input fields (the GET list) laid over a painted screen, each
// bound to a caller's variable, and the keyboard edit loop over them (ReadGets).
//
// Each field edits its variable by kind (ui/format.h tells the variable type of each kind).
// The setters act on the field added last; with no field added they do nothing.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/pstring.h"
#include "ui/format.h"

namespace ui {

// Called when the user leaves a field, after the typed value is stored in the variable. It
// sets GetAccepted (true lets the move happen) and may change `field` to another field's
// number, which becomes the current field. It may clear and redefine the whole GET list,
// or run another form's ReadGets; the editor goes on from the field it hands back.
using GetValidProc = void (*)(std::int16_t& field);

// The key that ended (or, inside a validation procedure, is ending) ReadGets.
extern int LastKey;
// Keys that end ReadGets once the current field is accepted; kept between forms.
extern std::bitset<256> ExitKeys;
extern bool GetAccepted;

void ClearGets();
// Appends a field at the 0-based screen position. A text variable holds at least `width`
// characters; the PStr overload below cuts the width to the string's capacity instead.
void AddGet(int number, int row, int col, void* variable, int kind, int width, int decimals);
void AddGetWithCapacity(int number, int row, int col, void* variable, int kind, int width,
                        int decimals, int capacity);
template <int N>
void AddGet(int number, int row, int col, platform::PStr<N>* variable, int kind, int width,
            int decimals) {
  AddGetWithCapacity(number, row, col, variable, kind, width, decimals, N);
}
// Display width := min(n, width); the field then scrolls horizontally while edited.
void SetGetLength(int n);
void SetGetPicture(std::string_view picture);
// The value of the field's kind that Ctrl-Enter copies into the field.
void SetGetLink(const void* value);
void SetGetLinkWithCapacity(const void* value, int capacity);
template <int N>
void SetGetLink(const platform::PStr<N>* value) {
  SetGetLinkWithCapacity(value, N);
}
// Field numbers for Up, Down, Ctrl-Right, Ctrl-Left and Tab/Enter; 0 = the list order.
void SetGetMoves(int up, int down, int right, int left, int next);
void SetGetValid(GetValidProc proc);
// Off unless set. With it on, Left at the field's first position and Right at its last
// leave the field as Ctrl-Left and Ctrl-Right do (to the field their move names, else the
// previous or next in the list, without going round), and Left enters its field at the last
// position. Where the move names the field itself, or the list ends, the key does nothing.
void SetGetEdgeMoves(bool on);
int GetCount();
// The next ReadGets starts in the field of that number (the first one when the list has
// none of it); only the next.
void SetGetStart(int number);

// Shows every field in its display form.
void ShowGets();
// Edits the fields until Esc or a key of ExitKeys leaves an accepted field; LastKey tells
// which. Unless keep, the list is cleared afterwards. An empty list returns at once with
// LastKey Esc.
void ReadGets(bool keep);
// ReadGets with exitKeys as the only exit keys, ExitKeys as it was restored afterwards;
// returns LastKey.
int ReadGetsWith(std::initializer_list<int> exitKeys, bool keep);
// Edits the fields with no exit key but Esc until Esc leaves them, whatever else ends an
// edit (keys another form left in ExitKeys would end it without a save); ExitKeys is
// restored and the list cleared afterwards.
void ReadGetsUntilEsc();

}  // namespace ui
