#pragma once
// The window-fit walk of the GUI tests: every label, button, entry, combo box,
// check box and radio button shown in a window gets at least the width and
// height it asks for and shows whole inside the window and its parents (a
// label in a scrolling canvas may be cut at the canvas's edge), every shown tree
// heading is as wide as its text, and what stands in a titled group has the
// group's background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/marks.hpp"
#include "support/fit_canvas.hpp"
#include "support/gui.hpp"
#include "support/i18n_words.hpp"
#include "tk/interp.hpp"

namespace kelvio::testing {

// Uses ::kelvio_window_widgets of the canvas checks: load_fit_walk loads both.
inline constexpr const char* FIT_WALK_PROC = R"tcl(
# The font a widget shows its text in.
proc ::kelvio_fit_font {w} {
    set font ""
    catch {set font [$w cget -font]}
    if {$font eq "" && [string match T* [winfo class $w]]} {
        set style [$w cget -style]
        if {$style eq ""} { set style [winfo class $w] }
        set font [ttk::style lookup $style -font]
        if {$font eq ""} { set font [ttk::style lookup . -font] }
    }
    if {$font eq ""} { set font TkDefaultFont }
    return $font
}
# The widest line of a text in a font.
proc ::kelvio_fit_measure {font text} {
    set need 0
    foreach line [split $text "\n"] {
        set n [font measure $font $line]
        if {$n > $need} { set need $n }
    }
    return $need
}
# A text cut inside its widget: the measured width of the text against the
# room the widget gives it. A widget of a fixed width in characters asks for
# that width whatever its text; the room is the width it is shown at less
# what it asks for around the text.
proc ::kelvio_fit_text_cut {w cls text} {
    if {$text eq ""} { return "" }
    set wrap 0
    catch {set wrap [winfo pixels $w [$w cget -wraplength]]}
    if {$wrap > 0} { return "" }
    set image ""
    catch {set image [$w cget -image]}
    set compound none
    catch {set compound [$w cget -compound]}
    if {$image ne "" && $compound in {none ""}} { return "" }
    if {$image ne "" && $compound in {image}} { return "" }
    set font [::kelvio_fit_font $w]
    set need [::kelvio_fit_measure $font $text]
    set chars 0
    catch {set chars [$w cget -width]}
    if {$chars eq ""} { set chars 0 }
    set asked $need
    if {[string is integer -strict $chars] && $chars > 0} {
        set asked [expr {$chars * [font measure $font 0]}]
        if {$image ne "" && $compound in {left right}} { incr asked [image width [lindex $image 0]] }
        if {$image ne "" && $compound in {left right}} { incr need [image width [lindex $image 0]] }
    } elseif {[string is integer -strict $chars] && $chars < 0} {
        set asked [expr {max($need, -$chars * [font measure $font 0])}]
    } else {
        return ""
    }
    set room [expr {[winfo width $w] - ([winfo reqwidth $w] - $asked)}]
    if {$need > $room} {
        return "$w $cls \"$text\": text of $need px shown in $room px"
    }
    return ""
}
proc ::kelvio_fit_walk {top {scrolled {}} {measure 0}} {
    update idletasks
    set out {}
    # A canvas that shows a scroll bar scrolls what stands in it.
    foreach w [::kelvio_window_widgets $top] {
        if {[winfo class $w] ne "Canvas"} continue
        foreach opt {-xscrollcommand -yscrollcommand} {
            set bar [lindex [$w cget $opt] 0]
            if {$bar ne "" && [winfo exists $bar] && [winfo ismapped $bar] && $w ni $scrolled} { lappend scrolled $w }
        }
    }
    foreach w [::kelvio_window_widgets $top] {
        set cls [winfo class $w]
        # Labels, check boxes and frames in a group take the group's colour.
        if {$cls in {TLabel TFrame TCheckbutton} && [winfo class [winfo parent $w]] eq "TLabelframe"} {
            set own [ttk::style lookup [expr {[$w cget -style] eq "" ? $cls : [$w cget -style]}] -background]
            set group [ttk::style lookup [expr {[[winfo parent $w] cget -style] eq "" ? "TLabelframe" : [[winfo parent $w] cget -style]}] -background]
            if {[winfo rgb $w $own] ne [winfo rgb $w $group]} {
                lappend out "$w $cls: background $own on its group's $group"
            }
        }
        switch -- $cls {
            TLabel - Label - TButton - Button - TEntry - Entry - TCombobox -
            TCheckbutton - Checkbutton - TRadiobutton - Radiobutton - TMenubutton {
                # An entry's text is its value ("cget -text" would name its
                # variable: Tk takes -text as short for -textvariable).
                set text ""
                if {$cls in {TEntry Entry TCombobox}} {
                    catch {set text [$w get]}
                } else {
                    catch {set text [$w cget -text]}
                }
                set have [winfo width $w]
                set want [winfo reqwidth $w]
                if {$have < $want} {
                    lappend out "$w $cls \"$text\": squeezed to $have of $want px"
                } elseif {$measure && $cls ni {TEntry Entry}} {
                    set cut [::kelvio_fit_text_cut $w $cls $text]
                    if {$cut ne ""} { lappend out $cut }
                }
                set high [winfo height $w]
                set wanthigh [winfo reqheight $w]
                if {$high < $wanthigh} {
                    lappend out "$w $cls \"$text\": squeezed to $high of $wanthigh px high"
                }
                set inside 0
                foreach area $scrolled {
                    if {[string first "$area." $w] == 0} { set inside 1 }
                }
                if {$inside} continue
                set x0 [winfo rootx $w]
                set y0 [winfo rooty $w]
                set end [expr {$x0 + $have}]
                set foot [expr {$y0 + $high}]
                # A parent shows only what lies inside it. In a scrolling
                # canvas a label may stand half outside; a field, a button or
                # a box shows whole or not at all.
                set field [expr {$cls ni {TLabel Label}}]
                set canvas 0
                for {set p [winfo parent $w]} {$p ne ""} {set p [winfo parent $p]} {
                    if {[winfo class $p] eq "Canvas"} { set canvas 1 }
                    if {$canvas && !$field} break
                    set pr [expr {[winfo rootx $p] + [winfo width $p]}]
                    set pb [expr {[winfo rooty $p] + [winfo height $p]}]
                    if {$canvas && ($x0 >= $pr || $y0 >= $pb)} break
                    set by [expr {$p eq $top ? "the window" : $p}]
                    if {$end > $pr} {
                        lappend out "$w $cls \"$text\": cut [expr {$end - $pr}] px at the right by $by"
                        break
                    }
                    if {$foot > $pb} {
                        lappend out "$w $cls \"$text\": cut [expr {$foot - $pb}] px at the bottom by $by"
                        break
                    }
                    if {$p eq $top} break
                }
            }
            TLabelframe - Labelframe {
                if {!$measure} continue
                set text [$w cget -text]
                if {$text eq ""} continue
                set font ""
                catch {set font [$w cget -font]}
                if {$font eq "" && $cls eq "TLabelframe"} {
                    set style [$w cget -style]
                    if {$style eq ""} { set style TLabelframe }
                    set font [ttk::style lookup $style.Label -font]
                }
                if {$font eq ""} { set font TkDefaultFont }
                # The title stands inside the frame's edges, a few pixels in.
                set need [expr {[::kelvio_fit_measure $font $text] + 12}]
                if {$need > [winfo width $w]} {
                    lappend out "$w $cls \"$text\": title of $need px in a group of [winfo width $w] px"
                }
            }
            Canvas {
                if {!$measure} continue
                # A canvas that scrolls shows part of what it holds; a canvas
                # standing in a scrolled area still shows its own texts whole.
                if {$w in $scrolled || [$w cget -scrollregion] ne ""} continue
                foreach fault [::kelvio_fit_canvas_texts $w] { lappend out $fault }
            }
            Treeview {
                set style [$w cget -style]
                if {$style eq ""} { set style Treeview }
                # A table shows its heading and at least one row.
                set high [winfo height $w]
                set heading 0
                if {[lsearch [$w cget -show] headings] >= 0} {
                    for {set y 0} {$y < min($high, 100)} {incr y} {
                        if {[$w identify region 6 $y] eq "heading"} { incr heading }
                    }
                }
                set row [ttk::style lookup $style -rowheight]
                if {$row eq ""} { set row [ttk::style lookup Treeview -rowheight] }
                if {$row eq ""} { set row [font metrics [::kelvio_fit_font $w] -linespace] }
                set inset 2
                set first [lindex [$w children {}] 0]
                if {$first ne "" && [llength [set box [$w bbox $first #0]]] == 4} { set inset [expr {min(4, max(0, [lindex $box 0]))}] }
                set need [expr {$heading + $row + 2 * $inset}]
                if {$high < $need || ([lsearch [$w cget -show] headings] >= 0 && $heading == 0)} {
                    lappend out "$w Treeview: $high px high, its heading ($heading px) and a row ($row px) need $need px"
                }
                if {[lsearch [$w cget -show] headings] < 0} continue
                set font [ttk::style lookup $style.Heading -font]
                if {$font eq ""} { set font TkDefaultFont }
                set pad [ttk::style lookup $style.Heading -padding]
                if {$pad eq ""} { set pad 3 }
                set padx [expr {[lindex $pad 0] + [lindex $pad [expr {[llength $pad] == 4 ? 2 : 0}]] + 4}]
                set cols [$w cget -displaycolumns]
                if {$cols eq "#all"} { set cols [$w cget -columns] }
                if {[lsearch [$w cget -show] tree] >= 0} { set cols [linsert $cols 0 #0] }
                # Without a horizontal scroll bar every column shows whole.
                if {[$w cget -xscrollcommand] eq ""} {
                    set sum 0
                    foreach c $cols { incr sum [$w column $c -width] }
                    if {$sum > [winfo width $w]} {
                        lappend out "$w columns: [winfo width $w] px for $sum px"
                    }
                }
                foreach c $cols {
                    set text [$w heading $c -text]
                    if {$text eq ""} continue
                    set need [expr {[font measure $font $text] + $padx}]
                    if {[$w heading $c -image] ne ""} { incr need 20 }
                    set have [$w column $c -width]
                    if {$have < $need} {
                        lappend out "$w heading $c \"$text\": $have px for $need px"
                    }
                }
            }
        }
    }
    return $out
}
proc ::kelvio_fit_cells {tree {whole 0}} {
    update idletasks
    set out {}
    set font [ttk::style lookup Treeview -font]
    if {$font eq ""} { set font TkDefaultFont }
    set indent [ttk::style lookup Treeview -indent]
    if {$indent eq ""} { set indent 20 }
    # The cells of the shown columns.
    set cols [$tree cget -displaycolumns]
    if {$cols eq "#all"} { set cols [$tree cget -columns] }
    # A tree read whole shows its columns side by side inside its width,
    # without scrolling sideways.
    if {$whole} {
        set sum 0
        if {[lsearch [$tree cget -show] tree] >= 0} { incr sum [$tree column #0 -width] }
        foreach c $cols { incr sum [$tree column $c -width] }
        # Inside the tree's frame: where its first row starts.
        set inset 2
        set first [lindex [$tree children {}] 0]
        if {$first ne "" && [llength [set box [$tree bbox $first #0]]] == 4} { set inset [lindex $box 0] }
        set inside [expr {[winfo width $tree] - 2 * $inset}]
        if {$sum > $inside} {
            lappend out "$tree: columns of $sum px in a tree of $inside px (read only by scrolling sideways)"
        }
    }
    set todo [$tree children {}]
    while {[llength $todo]} {
        set item [lindex $todo 0]
        set todo [lrange $todo 1 end]
        set todo [concat [$tree children $item] $todo]
        set depth 1
        for {set p [$tree parent $item]} {$p ne ""} {set p [$tree parent $p]} { incr depth }
        set text [$tree item $item -text]
        set need [expr {[font measure $font $text] + $depth * $indent + 4}]
        if {$text ne "" && [$tree column #0 -width] < $need} {
            lappend out "$tree row \"$text\": [$tree column #0 -width] px for $need px"
        }
        foreach c $cols {
            set value [$tree set $item $c]
            if {$value eq ""} continue
            set need [expr {[font measure $font $value] + 8}]
            if {[$tree column $c -width] < $need} {
                lappend out "$tree cell $c \"$value\": [$tree column $c -width] px for $need px"
            }
        }
    }
    return $out
}
)tcl";

// Makes the walk's procedures and the canvas checks they use known to the
// interpreter (once).
inline void load_fit_walk(tk::Interp& ip) {
    load_canvas_text_checks(ip);
    if (ip.call({"info", "procs", "::kelvio_fit_walk"}).empty()) ip.eval(FIT_WALK_PROC);
}

// Every text a window shows (after the walk's procedures), one list
// {path kind key text} each: widget texts, window titles, notebook tabs, tree
// headings and rows, every cell of a shown tree ("cell", key row and column),
// canvas texts, the values of combo boxes ("value", key the index or
// "shown"), the entries of list boxes ("listed", key the index) and the
// entries of the window's menu bar, or of the pop-up menu `top` itself; and for the text widgets named in
// `contents`, every line ("line", key its number) they hold.
inline constexpr const char* SHOWN_TEXTS_PROC = R"tcl(
proc ::kelvio_shown_texts {top {contents {}}} {
    update idletasks
    set out {}
    set trees {}
    foreach w [::kelvio_window_widgets $top] {
        if {[winfo class $w] eq "Treeview"} { lappend trees $w }
    }
    foreach w $contents {
        if {[lsearch -exact $trees $w] < 0} { lappend trees $w }
    }
    foreach w $trees {
        if {![winfo exists $w]} continue
        switch -- [winfo class $w] {
            Treeview {
                set todo [$w children {}]
                while {[llength $todo]} {
                    set item [lindex $todo 0]
                    set todo [concat [$w children $item] [lrange $todo 1 end]]
                    set c 0
                    foreach value [$w item $item -values] {
                        if {$value ne ""} { lappend out [list $w cell "$item $c" $value] }
                        incr c
                    }
                }
            }
            Text {
                set n 0
                foreach line [split [$w get 1.0 end-1c] "\n"] {
                    incr n
                    if {$line ne ""} { lappend out [list $w line $n $line] }
                }
            }
        }
    }
    foreach w [::kelvio_window_widgets $top] {
        set cls [winfo class $w]
        switch -- $cls {
            Tk - Toplevel {
                lappend out [list $w title {} [wm title $w]]
                set menus {}
                catch {set menus [list [$w cget -menu]]}
                while {[llength $menus]} {
                    set m [lindex $menus 0]
                    set menus [lrange $menus 1 end]
                    if {$m eq "" || ![winfo exists $m]} continue
                    set last [$m index end]
                    if {$last eq "none"} continue
                    for {set i 0} {$i <= $last} {incr i} {
                        set type [$m type $i]
                        if {$type in {separator tearoff}} continue
                        lappend out [list $m entry $i [$m entrycget $i -label]]
                        if {$type eq "cascade"} { lappend menus [$m entrycget $i -menu] }
                    }
                }
            }
            Label - TLabel - Button - TButton - Checkbutton - TCheckbutton - Radiobutton - TRadiobutton -
            Labelframe - TLabelframe - Menubutton - TMenubutton {
                lappend out [list $w text {} [$w cget -text]]
            }
            TNotebook {
                foreach pane [$w tabs] { lappend out [list $pane tab {} [$w tab $pane -text]] }
            }
            Menu {
                set last [$w index end]
                if {$last ne "none"} {
                    for {set i 0} {$i <= $last} {incr i} {
                        if {[$w type $i] in {separator tearoff}} continue
                        lappend out [list $w entry $i [$w entrycget $i -label]]
                    }
                }
            }
            Listbox {
                set n [$w size]
                for {set i 0} {$i < $n} {incr i} {
                    set value [$w get $i]
                    if {$value ne ""} { lappend out [list $w listed $i $value] }
                }
            }
            TCombobox {
                set i 0
                foreach value [$w cget -values] {
                    if {$value ne ""} { lappend out [list $w value $i $value] }
                    incr i
                }
                if {[$w get] ne ""} { lappend out [list $w value shown [$w get]] }
            }
            Canvas {
                foreach item [$w find all] {
                    if {[$w type $item] eq "text" && [$w itemcget $item -state] ne "hidden"} {
                        lappend out [list $w item $item [$w itemcget $item -text]]
                    }
                }
            }
            Treeview {
                if {[lsearch [$w cget -show] headings] >= 0} {
                    set cols [$w cget -displaycolumns]
                    if {$cols eq "#all"} { set cols [$w cget -columns] }
                    if {[lsearch [$w cget -show] tree] >= 0} { set cols [linsert $cols 0 #0] }
                    foreach c $cols { lappend out [list $w heading $c [$w heading $c -text]] }
                }
                if {[lsearch [$w cget -show] tree] >= 0} {
                    set todo [$w children {}]
                    while {[llength $todo]} {
                        set item [lindex $todo 0]
                        set todo [concat [$w children $item] [lrange $todo 1 end]]
                        lappend out [list $w row $item [$w item $item -text]]
                    }
                }
            }
        }
    }
    return $out
}
)tcl";

// The tool names and descriptions of the walks' tool file, which make whole
// table cells: as data they show as they are, though some are words that
// elsewhere are ours ("Delik").
inline const std::vector<std::string>& fixture_whole_data() {
    static const std::vector<std::string> data{"Matkap 5", "Testere 400", "Kanal frezesi", "Delik", "Kesim"};
    return data;
}

// The texts below `top` that do not read in the current language, one line
// each naming the widget (in every language, Turkish too, a text that shows
// the marks of its data): a text the translation layer keeps a Turkish source
// for whose words are not all covered by rows of the table (words of `data`
// and kept_words() aside), a text outside the layer that is a source of the
// table itself, and any text still holding Turkish letters. Table cells,
// combo box values, list box entries and the lines of the `contents` text
// widgets (the window composes them of its own texts around data, outside
// the layer) also fail on a word of the table's Turkish that the language's
// translations do not use.
inline std::vector<std::string> untranslated_texts(tk::Interp& ip, const std::string& top,
                                                   const std::vector<std::string>& data = {},
                                                   const std::vector<std::string>& contents = {}) {
    const std::string lang = i18n::language();
    std::vector<std::string> faults;
    load_fit_walk(ip);
    if (ip.call({"info", "procs", "::kelvio_shown_texts"}).empty()) ip.eval(SHOWN_TEXTS_PROC);
    // Data stands in a text as it is; its stretches are left out.
    // Data stands in a text as it is; its stretches are left out, file paths
    // and the job's field names too.
    // The language names read in their own language in every language.
    static const std::vector<std::string> fields = [] {
        std::vector<std::string> kept{"Cut.CLength", "Bar.BWidth", "Bar.BHeight", "Kesim.CInfo"};
        kept.insert(kept.end(), i18n::LANGUAGES.begin(), i18n::LANGUAGES.end());
        return kept;
    }();
    auto without_data = [&](std::string text) {
        for (const auto& group : {data, fields})
            for (const auto& d : group) {
                if (d.empty()) continue;
                for (std::size_t at = text.find(d); at != std::string::npos; at = text.find(d, at + 1))
                    text.replace(at, d.size(), "\x01");
            }
        for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1)) {
            if (at > 0 && text[at - 1] != ' ') continue;
            const std::size_t end = std::min(text.find(' ', at), text.size());
            if (text.find('/', at + 1) < end) text.replace(at, end - at, "\x01");
        }
        return text;
    };
    auto one_line = [](std::string text) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
            text.replace(at, 1, "\\n");
        return text;
    };
    for (const auto& shown : ip.split_list(ip.call({"::kelvio_shown_texts", top, ip.make_list(contents)}))) {
        const auto f = ip.split_list(shown);
        if (f.size() != 4) continue;
        const std::string& path = f[0];
        const std::string& kind = f[1];
        const std::string& key = f[2];
        // A cell or a value that is a piece of data as a whole (a word that
        // elsewhere is ours, such as a tool's description "Delik").
        const auto& whole = fixture_whole_data();
        if ((kind == "cell" || kind == "value" || kind == "listed") &&
            std::find(whole.begin(), whole.end(), f[3]) != whole.end())
            continue;
        const std::string text = without_data(f[3]);
        const std::string where = path + " " + kind + (key.empty() ? "" : " " + key) + " \"" + one_line(f[3]) + "\"";
        // The marks around the data of a composed text never reach the
        // screen, in Turkish neither.
        if (marks::has_marks(f[3])) {
            faults.push_back(where + ": the marks of its data shown");
            continue;
        }
        if (lang == i18n::SOURCE_LANGUAGE) continue;
        if (has_turkish_letter(text, lang)) {
            const auto source = i18n::remembered_source(ip, path, kind, key);
            faults.push_back(where + ": Turkish letters" + (source ? " (source \"" + one_line(*source) + "\")" : std::string()));
            continue;
        }
        if (kind == "cell" || kind == "line" || kind == "value" || kind == "listed") {
            std::string left;
            for (const auto& word : text_words(text))
                if (turkish_word(word, lang)) left += (left.empty() ? "" : ", ") + word;
            if (!left.empty()) {
                faults.push_back(where + ": Turkish words " + left);
                continue;
            }
        }
        const auto source = i18n::remembered_source(ip, path, kind, key);
        if (!source) {
            if (i18n::tr(text) != text && i18n::untranslated_parts(text, lang).empty())
                faults.push_back(where + ": a Turkish source shown untranslated");
            continue;
        }
        std::string left;
        // An exact source, else the parts around the data that no row covers.
        auto parts = i18n::untranslated_parts(*source, lang);
        if (!parts.empty()) parts = i18n::untranslated_parts(without_data(*source), lang);
        for (const auto& part : parts)
            for (const auto& word : text_words(part)) {
                const bool code = std::any_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
                                  std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                const bool number = std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
                const bool key_letter = word.size() == 1 && std::isupper(static_cast<unsigned char>(word[0]));
                if (!number && !code && !key_letter && !kept_words().count(word)) left += (left.empty() ? "" : ", ") + word;
            }
        if (!left.empty()) faults.push_back(where + ": untranslated " + left + " (source \"" + one_line(*source) + "\")");
    }
    return faults;
}

// The job, profile, tool and machine values of the walks' fixtures: shown as
// they are in every language.
inline const std::vector<std::string>& fixture_data() {
    static const std::vector<std::string> data{
        "Dornhag MX 340/70", "MX_340_70", "Freze 8mm", "Aluminium", "Steel", "Delikler", "Kasa 60", "K60", "P60",
        "FIT", "FREMD", "B1", "L10001", "YENI_IS", "shop.tool", "Freze 3mm", "Ince freze"};
    return data;
}

// Adds one failure for a window with untranslated texts, listing them.
inline void expect_translated(tk::Interp& ip, const std::string& top, const std::string& what,
                              const std::vector<std::string>& data = fixture_data(),
                              const std::vector<std::string>& contents = {}) {
    const auto faults = untranslated_texts(ip, top, data, contents);
    std::string lines;
    for (const auto& f : faults) lines += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << what << ": " << faults.size() << " texts not translated" << lines;
}

// The faults of the windows `top` (a toplevel or "."), one line each naming
// the widget; empty when everything fits. Widgets inside the `scrolled`
// areas, and inside every canvas that shows a scroll bar, may reach past the
// window's and their parents' edges.
//
// The walk also measures each text in its font against the room its widget
// shows it in (a label of a fixed width in characters cuts a longer text,
// whatever width it asks for), each group title against its group and each
// canvas text against its canvas (canvases in `scrolled` aside).
// KELVIO_FIT_MEASURE=0 leaves the measuring out, to see the other faults alone.
inline bool& fit_measures_texts() {
    static bool measure = [] {
        const char* env = std::getenv("KELVIO_FIT_MEASURE");
        return env == nullptr || std::string_view(env) != "0";
    }();
    return measure;
}

inline std::vector<std::string> fit_faults(tk::Interp& ip, const std::string& top,
                                           const std::vector<std::string>& scrolled = {}) {
    load_fit_walk(ip);
    return ip.split_list(
        ip.call({"::kelvio_fit_walk", top, ip.make_list(scrolled), fit_measures_texts() ? "1" : "0"}));
}

// Adds one failure for a window with faults, listing them under `what`.
inline void expect_fits(tk::Interp& ip, const std::string& top, const std::string& what,
                        const std::vector<std::string>& scrolled = {}) {
    const auto faults = fit_faults(ip, top, scrolled);
    std::string lines;
    for (const auto& f : faults) lines += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << what << ": " << faults.size() << " widgets do not fit" << lines;
}

// The same for every row text and cell of a tree (for trees that show texts
// of the program, not data); with `whole`, the tree also shows its columns
// inside its own width, so that every cell reads without scrolling sideways.
inline void expect_cells_fit(tk::Interp& ip, const std::string& tree, const std::string& what, bool whole = false) {
    load_fit_walk(ip);
    const auto faults = ip.split_list(ip.call({"::kelvio_fit_cells", tree, whole ? "1" : "0"}));
    std::string lines;
    for (const auto& f : faults) lines += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << what << ": " << faults.size() << " cells do not fit" << lines;
}

// A short file name part for a language of the translation layer.
inline std::string language_code(std::string_view lang) {
    static const char* codes[] = {"tr", "en", "es", "ru", "fr", "de", "it", "pt", "pl"};
    for (std::size_t i = 0; i < i18n::LANGUAGES.size(); ++i)
        if (i18n::LANGUAGES[i] == lang) return codes[i];
    return "xx";
}

// A picture of the window `top` as fit-<name>.png in the folder named by
// KELVIO_SCREENSHOT, else in the build folder's gui-screens.
inline void fit_screenshot(tk::Interp& ip, const std::string& top, const std::string& name) {
    const char* env = std::getenv("KELVIO_SCREENSHOT");
    const std::filesystem::path dir = env != nullptr ? std::filesystem::path(env)
                                                     : std::filesystem::path(KELVIO_BINARY_DIR) / "gui-screens";
    std::filesystem::create_directories(dir);
    ip.call({"update"});
    // A pop-up menu has no frame of its own: the whole screen shows it over its window.
    std::string id = ip.call({"winfo", "class", top}) == "Menu" ? "root" : ip.call({"wm", "frame", top});
    try {
        ip.call({"exec", "import", "-window", id, utf8_of(dir / ("fit-" + name + ".png")), "2>@1"});
    } catch (const tk::TclError& e) {
        ADD_FAILURE() << "screenshot " << name << " failed: " << e.what();
    }
}

// The languages of the windows' pictures: the source, one of the longest and
// the Cyrillic one.
inline bool fit_pictured(std::string_view lang) {
    return lang == "Türkçe" || lang == "Deutsch" || lang == "Русский";
}

// The smallest size the window `top` allows, or nothing when it sets none
// (a window without a minimum is shown at its own size only).
inline std::optional<std::pair<int, int>> smallest_size(tk::Interp& ip, const std::string& top) {
    const auto min = ip.split_list(ip.call({"wm", "minsize", top}));
    if (min.size() != 2) return std::nullopt;
    const int width = tk::to_int(min[0]);
    const int height = tk::to_int(min[1]);
    if (width <= 1 || height <= 1) return std::nullopt;
    return std::pair{width, height};
}

// Makes the window `top` `width` x `height` and lets the layout work that
// the new size starts (the windows re-decide their layout on a timer after
// the last change of their size) run.
inline void resize_window(tk::Interp& ip, const std::string& top, int width, int height) {
    ip.call({"wm", "geometry", top, std::to_string(width) + "x" + std::to_string(height)});
    wait_size(ip, top, width, height);
    run_timers_due_within(ip, 150);
    settle(ip);
}

// One window of a family in one language: waits until it is shown, walks it
// for fit and for texts left untranslated and, in the pictured languages,
// takes its picture as fit-<name>-<code>.png; then the same at the smallest
// size the window allows (pictures fit-<name>-<code>-min.png), and back.
inline void check_window_fits(tk::Interp& ip, std::string_view lang, const std::string& top, const std::string& name,
                              const std::vector<std::string>& scrolled = {}) {
    wait_mapped(ip, top);
    // The windows finish their layout on timers and at idle after they are
    // shown: the walk comes after every one due soon has run.
    settle(ip);
    run_timers_due_within(ip, 150);
    settle(ip);
    expect_fits(ip, top, std::string(lang) + ", " + name, scrolled);
    expect_translated(ip, top, std::string(lang) + ", " + name);
    if (fit_pictured(lang)) fit_screenshot(ip, top, name + "-" + language_code(lang));
    if (const auto min = smallest_size(ip, top)) {
        const int width = tk::to_int(ip.call({"winfo", "width", top}));
        const int height = tk::to_int(ip.call({"winfo", "height", top}));
        resize_window(ip, top, min->first, min->second);
        const std::string what = std::string(lang) + ", " + name + " at " + std::to_string(min->first) + "x" +
                                 std::to_string(min->second);
        expect_fits(ip, top, what, scrolled);
        if (fit_pictured(lang)) fit_screenshot(ip, top, name + "-" + language_code(lang) + "-min");
        // The caller goes on with the window at its default size.
        resize_window(ip, top, width, height);
    }
}

// The languages a fit walk goes through, each in a program of its own: a
// parameterised test over them runs (under ctest) one process per language,
// and builds its windows in a new interpreter after choosing the language,
// as the program does when it starts; no window carries a layout or a text
// over from another language.
inline std::vector<std::string> fit_languages() {
    return {i18n::LANGUAGES.begin(), i18n::LANGUAGES.end()};
}
inline std::string fit_language_name(const ::testing::TestParamInfo<std::string>& info) {
    return language_code(info.param);
}
class FitLanguageTest : public ::testing::TestWithParam<std::string> {
protected:
    // The translation layer in the test's language, before any window is built.
    void start_in_language() {
        i18n::install();
        i18n::set_language(GetParam());
    }
    void TearDown() override { i18n::set_language("Türkçe"); }
    const std::string& lang() const { return GetParam(); }
};

// The theme, and the root window shown as the main window stands on the
// test screen (a transient window shows only with its master).
inline void show_fit_master(tk::Interp& ip) {
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "1500x900+0+0"});
    ip.call({"wm", "deiconify", "."});
    pump(ip, 30);
}

// Sets each language in turn for the windows built meanwhile; Turkish again
// at the end.
struct LanguageScope {
    LanguageScope() { i18n::install(); }
    ~LanguageScope() { i18n::set_language("Türkçe"); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};

}  // namespace kelvio::testing
