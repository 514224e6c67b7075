#pragma once
// The fit walk's look at the texts drawn on a canvas (a view's header, name,
// hint, legend, axis and face names, ruler numbers, the labels of the
// operations): each one shows whole inside its canvas and none stands over
// another. Labels that follow the model may lie over the drawing of the
// model, never over a text.
//
// Each text is read back from the canvas as Tk laid it out (its bounding box
// in its font, after translation), so the check sees what the screen shows
// whatever the code that placed it believed about its width.
#include <string>
#include <vector>

#include "tk/interp.hpp"

namespace kelvio::testing {

inline constexpr const char* CANVAS_TEXTS_PROC = R"tcl(
# The shown widgets of the window `top`, depth first, without other windows.
proc ::kelvio_window_widgets {top} {
    set out {}
    set stack [list $top]
    while {[llength $stack]} {
        set w [lindex $stack end]
        set stack [lrange $stack 0 end-1]
        if {![winfo exists $w] || ![winfo ismapped $w]} continue
        if {$w ne $top && [winfo toplevel $w] eq $w} continue
        foreach c [winfo children $w] { lappend stack $c }
        lappend out $w
    }
    return $out
}
# The shown texts of the canvas `w`: {item text x0 y0 x1 y1} each, in the
# canvas's coordinates.
proc ::kelvio_canvas_shown_texts {w} {
    set out {}
    if {[$w cget -state] eq "hidden"} { return $out }
    foreach item [$w find all] {
        if {[$w type $item] ne "text"} continue
        if {[$w itemcget $item -state] eq "hidden"} continue
        if {[$w itemcget $item -fill] eq ""} continue
        set text [$w itemcget $item -text]
        if {[string trim $text] eq ""} continue
        set box [$w bbox $item]
        if {[llength $box] != 4} continue
        lappend out [list $item $text {*}$box]
    }
    return $out
}
# The faults of the texts of the canvas `w`, one line each: a text that
# reaches past the canvas's shown area, and each two texts whose boxes
# overlap (Tk's box of a text is a pixel wider than its letters at each
# side and as high as the font's line, so texts that only touch share up
# to 2 px across and none down: not counted).
proc ::kelvio_fit_canvas_texts {w} {
    set out {}
    set left [$w canvasx 0]
    set top [$w canvasy 0]
    set right [expr {$left + [winfo width $w]}]
    set bottom [expr {$top + [winfo height $w]}]
    set texts [::kelvio_canvas_shown_texts $w]
    foreach t $texts {
        lassign $t item text x0 y0 x1 y1
        if {$x0 < $left - 1 || $x1 > $right + 1 || $y0 < $top - 1 || $y1 > $bottom + 1} {
            lappend out "$w text item $item \"$text\": $x0..$x1 x $y0..$y1 on a canvas of [winfo width $w] x [winfo height $w] px"
        }
    }
    set n [llength $texts]
    for {set i 0} {$i < $n} {incr i} {
        lassign [lindex $texts $i] a ta ax0 ay0 ax1 ay1
        for {set j [expr {$i + 1}]} {$j < $n} {incr j} {
            lassign [lindex $texts $j] b tb bx0 by0 bx1 by1
            set across [expr {min($ax1, $bx1) - max($ax0, $bx0)}]
            set down [expr {min($ay1, $by1) - max($ay0, $by0)}]
            if {$across > 2 && $down > 0} {
                lappend out "$w text item $a \"$ta\" ($ax0..$ax1 x $ay0..$ay1) over text item $b \"$tb\" ($bx0..$bx1 x $by0..$by1)"
            }
        }
    }
    return $out
}
# The faults of the texts of every shown canvas of the window `top` that
# does not scroll (a canvas with a scroll region shows part of what it holds).
proc ::kelvio_fit_window_canvases {top} {
    set out {}
    foreach w [::kelvio_window_widgets $top] {
        if {[winfo class $w] ne "Canvas" || [$w cget -scrollregion] ne ""} continue
        foreach fault [::kelvio_fit_canvas_texts $w] { lappend out $fault }
    }
    return $out
}
)tcl";

// Makes the procedures known to the interpreter (once).
inline void load_canvas_text_checks(tk::Interp& ip) {
    if (ip.call({"info", "procs", "::kelvio_fit_canvas_texts"}).empty()) ip.eval(CANVAS_TEXTS_PROC);
}

// The faults of the texts drawn on the canvas `canvas`, one line each.
inline std::vector<std::string> canvas_text_faults(tk::Interp& ip, const std::string& canvas) {
    load_canvas_text_checks(ip);
    ip.call({"update", "idletasks"});
    return ip.split_list(ip.call({"::kelvio_fit_canvas_texts", canvas}));
}

// The same for every shown canvas of the window `top` that does not scroll.
inline std::vector<std::string> window_canvas_text_faults(tk::Interp& ip, const std::string& top) {
    load_canvas_text_checks(ip);
    ip.call({"update", "idletasks"});
    return ip.split_list(ip.call({"::kelvio_fit_window_canvases", top}));
}

}  // namespace kelvio::testing
