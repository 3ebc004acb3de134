/*
 * Checks that the codec writes byte-for-byte the text pinned in a table for each shared golden
 * case, and that each pinned text decodes and re-encodes to itself. The table pairs a case name
 * with its expected text, in the same order as samples::goldenCases(), so both tests walk it by
 * index or in sequence. The texts show the wire rules the encoder keeps: compact output, object
 * members sorted by bytes at every depth, an upper-case id, the token between "payload" and
 * "type", and optional members left out rather than written as null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/MessageCodec.h"
#include "tests/unit/shared/CodecGoldenCases.h"

using namespace kovrel;

namespace {

// One pinned encoding. The name must equal the case name at the same index, which lets a reordered
// or renamed case fail on the name rather than on a confusing byte mismatch.
struct Golden {
    // Plain C string so it compares against cases[i].name after conversion to std::string; several
    // entries share "controlSet level", which is fine because matching is by position.
    const char* name;
    std::string bytes;
};

// The exact text the codec wrote for each of samples::goldenCases(), in the same order. Phones compare
// and cache by these bytes, so any change here is a protocol change, not a refactoring.
const std::vector<Golden>& goldenBytes() {
    // Built once on first call and kept for the life of the process, so both tests see the same
    // table and the returned reference stays valid. The rows show the rules behind the bytes.
    // Integral doubles keep ".0" (1.0, 100.0, 2.0) while integers such as col and keyCode do not.
    // Large and tiny doubles use an exponent with a sign and at least two digits (1e+21, 1e-07).
    // -0.0 keeps its sign. Unknown actions and icons of kind "zz" come back as raw JSON, with keys
    // sorted by bytes so "" and "A" precede "b" and "é" follows all ASCII keys.
    static const std::vector<Golden>
        table{
            {"pairRequest",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"deviceName":"내 전화","previousDeviceId":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","previousToken":"old","publicKey":"cHVibGljLWtleQ"},"token":"tok-en","type":"pair.request"})j"},
            {"pairOK",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"agentId":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","agentName":"Mac mini","deviceId":"11111111-2222-4333-8444-555555555555","publicKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},"token":"tok-en","type":"pair.ok"})j"},
            {"actionRun",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555"},"token":"tok-en","type":"action.run"})j"},
            {"actionDown",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555"},"token":"tok-en","type":"action.down"})j"},
            {"actionUp",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555"},"token":"tok-en","type":"action.up"})j"},
            {"ack", R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","token":"tok-en","type":"ack"})j"},
            {"error",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"code":"BUTTON_NOT_FOUND","detail":"11111111-2222-4333-8444-555555555555"},"token":"tok-en","type":"error"})j"},
            {"ping", R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","token":"tok-en","type":"ping"})j"},
            {"pong", R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","token":"tok-en","type":"pong"})j"},
            {"profileSync",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"profile":{"id":"7A8B0000-0000-4000-8000-000000000001","pages":[{"buttons":[{"action":{"bundleId":"com.apple.Safari","kind":"focusApp","whenFrontmost":"none"},"col":0,"icon":{"kind":"symbol","name":"safari"},"id":"7A8B0000-0000-4000-8000-000000000201","label":"Safari","row":0},{"action":{"bundleId":"com.apple.finder","kind":"focusApp","whenFrontmost":"none"},"col":1,"icon":{"kind":"symbol","name":"folder"},"id":"7A8B0000-0000-4000-8000-000000000202","label":"Finder","row":0},{"action":{"bundleId":"com.apple.Terminal","kind":"focusApp","whenFrontmost":"none"},"col":2,"icon":{"kind":"symbol","name":"terminal"},"id":"7A8B0000-0000-4000-8000-000000000203","label":"터미널","row":0},{"action":{"bundleId":"com.apple.Notes","kind":"focusApp","whenFrontmost":"none"},"col":3,"icon":{"kind":"symbol","name":"note.text"},"id":"7A8B0000-0000-4000-8000-000000000204","label":"메모","row":0}],"id":"7A8B0000-0000-4000-8000-000000000100","name":"기본"}]}},"token":"tok-en","type":"profile.sync"})j"},
            {"profileUpdate",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"profile":{"id":"7A8B0000-0000-4000-8000-000000000001","pages":[{"buttons":[{"action":{"bundleId":"com.apple.Safari","kind":"focusApp","whenFrontmost":"none"},"col":0,"icon":{"kind":"symbol","name":"safari"},"id":"7A8B0000-0000-4000-8000-000000000201","label":"Safari","row":0},{"action":{"bundleId":"com.apple.finder","kind":"focusApp","whenFrontmost":"none"},"col":1,"icon":{"kind":"symbol","name":"folder"},"id":"7A8B0000-0000-4000-8000-000000000202","label":"Finder","row":0},{"action":{"bundleId":"com.apple.Terminal","kind":"focusApp","whenFrontmost":"none"},"col":2,"icon":{"kind":"symbol","name":"terminal"},"id":"7A8B0000-0000-4000-8000-000000000203","label":"터미널","row":0},{"action":{"bundleId":"com.apple.Notes","kind":"focusApp","whenFrontmost":"none"},"col":3,"icon":{"kind":"symbol","name":"note.text"},"id":"7A8B0000-0000-4000-8000-000000000204","label":"메모","row":0}],"id":"7A8B0000-0000-4000-8000-000000000100","name":"기본"},{"autoForBundleId":"com.apple.Safari","buttons":[{"action":{"control":"volume","kind":"systemControl"},"col":0,"icon":{"kind":"symbol","name":"speaker"},"id":"11111111-2222-4333-8444-555555555555","label":"Volume","row":0},{"action":{"combos":[{"keyCode":1,"keyLabel":"S","modifiers":["command"]},{"keyCode":36,"modifiers":[]}],"delayMs":-20,"kind":"keySequence"},"col":1,"id":"33333333-4444-4555-8666-777777777777","label":"Seq","row":0},{"action":{"kind":"teleport","to":[1,2.5,null,18446744073709551615]},"col":3,"icon":{"glyph":"🎛","kind":"emoji","size":2.5},"id":"44444444-5555-4666-8777-888888888888","label":"Future","row":1},{"action":{"bundleId":"com.apple.Safari","kind":"focusWindow","titleContains":"문서"},"col":0,"id":"55555555-6666-4777-8888-999999999999","label":"창","row":1}],"id":"22222222-3333-4444-8555-666666666666","name":"둘째"}]}},"token":"tok-en","type":"profile.update"})j"},
            {"appsList",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"apps":[{"bundleId":"com.apple.Safari","icon":"iVBORw0KGgoA/w==","name":"Safari"},{"bundleId":"org.kde.konsole","name":"Konsole"}]},"token":"tok-en","type":"apps.list"})j"},
            {"statePush",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"dynamicButtons":[{"action":{"kind":"minimizeAllWindows"},"col":0,"id":"11111111-2222-4333-8444-555555555555","label":"x","row":0}],"frontmostBundleId":"com.apple.Safari","runningBundleIds":["com.apple.Safari","org.gnome.Nautilus"],"secureInput":true},"token":"tok-en","type":"state.push"})j"},
            {"windowsList",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555"},"token":"tok-en","type":"windows.list"})j"},
            {"windows",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"bundleId":"com.apple.Safari","windows":[{"isMain":true,"isMinimized":false,"ref":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","title":"문서 — Safari"},{"isMain":false,"isMinimized":true,"ref":"11111111-2222-4333-8444-555555555555","title":""}]},"token":"tok-en","type":"windows"})j"},
            {"windowsFocus",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","windowRef":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"},"token":"tok-en","type":"windows.focus"})j"},
            {"controlGet",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555"},"token":"tok-en","type":"control.get"})j"},
            {"controlSet",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":0.25},"token":"tok-en","type":"control.set"})j"},
            {"controlValue",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","isMuted":false,"level":0.5},"token":"tok-en","type":"control.value"})j"},
            {"unknown",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","token":"tok-en","type":"future.thing"})j"},
            {"actionRun without token",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555"},"type":"action.run"})j"},
            {"ack without token", R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","type":"ack"})j"},
            {"pairRequest bare",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"deviceName":"phone","publicKey":"a2V5"},"type":"pair.request"})j"},
            {"error without detail",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"code":"UNAUTHORIZED"},"type":"error"})j"},
            {"error with awkward detail",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"code":"NEW_CODE","detail":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"},"type":"error"})j"},
            {"error with broken UTF-8",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"code":"INVALID_MESSAGE","detail":"a�b�c���d��e����f�"},"type":"error"})j"},
            {"statePush empty",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"dynamicButtons":[],"runningBundleIds":[],"secureInput":false},"type":"state.push"})j"},
            {"windowsFocus without button",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"windowRef":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"},"type":"windows.focus"})j"},
            {"controlValue without mute",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":1.0},"type":"control.value"})j"},
            {"windows with awkward titles",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"bundleId":"a�b�c���d��e����f�","windows":[{"isMain":true,"isMinimized":true,"ref":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","title":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"}]},"type":"windows"})j"},
            {"appsList empty",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"apps":[]},"type":"apps.list"})j"},
            {"unknown without token",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","type":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":0.0},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":-0.0},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":1.0},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":0.1},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":-2.5},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":1e+21},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":1e-07},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":123456789.125},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":5e-324},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":1.7976931348623157e+308},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":1e+15},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":1e+16},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":0.30000000000000004},"type":"control.set"})j"},
            {"controlSet level",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"buttonId":"11111111-2222-4333-8444-555555555555","level":100.0},"type":"control.set"})j"},
            {"profileSync every kind",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"profile":{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","pages":[{"buttons":[{"action":{"bundleId":"org.kde.kate","kind":"focusApp","whenFrontmost":"hide"},"col":0,"icon":{"bundleId":"org.kde.kate","kind":"app"},"id":"77777777-8888-4999-8AAA-BBBBBBBBBBBB","label":"app","row":0},{"action":{"bundleId":"org.kde.kate","kind":"focusApp","whenFrontmost":"nextWindow"},"col":1,"icon":{"bundleId":"org.kde.kate","kind":"app"},"id":"77777777-8888-4999-8AAA-BBBBBBBBBBBB","label":"app","row":0},{"action":{"bundleId":"org.kde.kate","kind":"focusApp","whenFrontmost":"none"},"col":2,"icon":{"bundleId":"org.kde.kate","kind":"app"},"id":"77777777-8888-4999-8AAA-BBBBBBBBBBBB","label":"app","row":0},{"action":{"combo":{"keyCode":65535,"keyLabel":"","modifiers":["control","option","shift","command","function"]},"kind":"keyHold"},"col":9223372036854775807,"id":"11111111-2222-4333-8444-555555555555","label":"a�b�c���d��e����f�","row":-9223372036854775808},{"action":{"combo":{"keyCode":0,"modifiers":[]},"kind":"keyCombo"},"col":0,"id":"11111111-2222-4333-8444-555555555555","label":"","row":-1},{"action":{"kind":"minimizeAllWindows"},"col":2,"icon":{"kind":"future"},"id":"11111111-2222-4333-8444-555555555555","label":"minimize","row":2},{"action":{"control":"brightness","kind":"systemControl"},"col":3,"id":"11111111-2222-4333-8444-555555555555","label":"brightness","row":3},{"action":{"combos":[],"delayMs":-9223372036854775808,"kind":"keySequence"},"col":1,"id":"11111111-2222-4333-8444-555555555555","label":"empty sequence","row":3},{"action":{"A":{"":7,"Z":{"y":[[]]},"a�b�c���d��e����f�":"a�b�c���d��e����f�","é":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"},"b":[-1,0,18446744073709551615,-9223372036854775808,2.0,-1e-300,true,false,null,[],{}],"kind":"zz"},"col":2,"icon":{"A":{"":7,"Z":{"y":[[]]},"a�b�c���d��e����f�":"a�b�c���d��e����f�","é":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"},"b":[-1,0,18446744073709551615,-9223372036854775808,2.0,-1e-300,true,false,null,[],{}],"kind":"zz"},"id":"11111111-2222-4333-8444-555555555555","label":"raw","row":3}],"id":"66666666-7777-4888-8999-AAAAAAAAAAAA","name":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"},{"autoForBundleId":"","buttons":[],"id":"11111111-2222-4333-8444-555555555555","name":""}]}},"type":"profile.sync"})j"},
            {"statePush with buttons",
             R"j({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0","payload":{"dynamicButtons":[{"action":{"bundleId":"org.kde.kate","kind":"focusApp","whenFrontmost":"hide"},"col":0,"icon":{"bundleId":"org.kde.kate","kind":"app"},"id":"77777777-8888-4999-8AAA-BBBBBBBBBBBB","label":"app","row":0},{"action":{"bundleId":"org.kde.kate","kind":"focusApp","whenFrontmost":"nextWindow"},"col":1,"icon":{"bundleId":"org.kde.kate","kind":"app"},"id":"77777777-8888-4999-8AAA-BBBBBBBBBBBB","label":"app","row":0},{"action":{"bundleId":"org.kde.kate","kind":"focusApp","whenFrontmost":"none"},"col":2,"icon":{"bundleId":"org.kde.kate","kind":"app"},"id":"77777777-8888-4999-8AAA-BBBBBBBBBBBB","label":"app","row":0},{"action":{"combo":{"keyCode":65535,"keyLabel":"","modifiers":["control","option","shift","command","function"]},"kind":"keyHold"},"col":9223372036854775807,"id":"11111111-2222-4333-8444-555555555555","label":"a�b�c���d��e����f�","row":-9223372036854775808},{"action":{"combo":{"keyCode":0,"modifiers":[]},"kind":"keyCombo"},"col":0,"id":"11111111-2222-4333-8444-555555555555","label":"","row":-1},{"action":{"kind":"minimizeAllWindows"},"col":2,"icon":{"kind":"future"},"id":"11111111-2222-4333-8444-555555555555","label":"minimize","row":2},{"action":{"control":"brightness","kind":"systemControl"},"col":3,"id":"11111111-2222-4333-8444-555555555555","label":"brightness","row":3},{"action":{"combos":[],"delayMs":-9223372036854775808,"kind":"keySequence"},"col":1,"id":"11111111-2222-4333-8444-555555555555","label":"empty sequence","row":3},{"action":{"A":{"":7,"Z":{"y":[[]]},"a�b�c���d��e����f�":"a�b�c���d��e����f�","é":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"},"b":[-1,0,18446744073709551615,-9223372036854775808,2.0,-1e-300,true,false,null,[],{}],"kind":"zz"},"col":2,"icon":{"A":{"":7,"Z":{"y":[[]]},"a�b�c���d��e����f�":"a�b�c���d��e����f�","é":"q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"},"b":[-1,0,18446744073709551615,-9223372036854775808,2.0,-1e-300,true,false,null,[],{}],"kind":"zz"},"id":"11111111-2222-4333-8444-555555555555","label":"raw","row":3}],"frontmostBundleId":"","runningBundleIds":["","q\"b\\s/\b\f\n\r\t\u0000\u0001\u001f)j"
             "\x7f"
             R"j( é 🎛"],"secureInput":false},"type":"state.push"})j"},
        };
    // Returns a reference into the function-local static rather than a copy.
    return table;
}

}  // namespace

// Encodes every shared golden case and requires the exact pinned text. Any change to member order,
// number formatting or escaping fails here.
TEST(MessageCodecGoldenBytes, EveryCaseEncodesToTheSameBytes) {
    // Held by value because goldenCases() returns its list by value; golden is a reference to the
    // static table.
    const auto cases = samples::goldenCases();
    const auto& golden = goldenBytes();
    // Fatal on a count mismatch so the indexed loop below never reads past the end of either list.
    ASSERT_EQ(cases.size(), golden.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Labels any failure with both the index and the case name, which matters because several
        // names repeat.
        SCOPED_TRACE(std::to_string(i) + " " + cases[i].name);
        // Confirms the two lists are still aligned before comparing bytes. A new case inserted in
        // only one list stops the test here.
        ASSERT_EQ(std::string(cases[i].name), golden[i].name);
        auto bytes = MessageCodec::encode(cases[i].envelope);
        // encode returns an expected-style value; on failure its error().description explains what
        // could not be written.
        ASSERT_TRUE(bytes) << bytes.error().description;
        // EXPECT rather than ASSERT, so one run reports every case whose bytes changed.
        EXPECT_EQ(*bytes, golden[i].bytes);
    }
}

// Text that came out of the encoder reads back to the same envelope wherever no repair was needed.
TEST(MessageCodecGoldenBytes, GoldenTextsDecodeAndEncodeAgainUnchanged) {
    // Works from the table alone, without the case list. For the entries containing U+FFFD,
    // decoding sees only the replacement characters the encoder already produced, so re-encoding
    // yields the same bytes.
    for (const Golden& golden : goldenBytes()) {
        SCOPED_TRACE(golden.name);
        // Any pinned text that fails to decode means the decoder no longer accepts what this
        // encoder writes.
        auto decoded = MessageCodec::decode(golden.bytes);
        ASSERT_TRUE(decoded) << decoded.error().description;
        auto again = MessageCodec::encode(*decoded);
        ASSERT_TRUE(again);
        // Decode then encode must be the identity on encoder output: nothing is reordered,
        // reformatted or dropped.
        EXPECT_EQ(*again, golden.bytes);
    }
}
