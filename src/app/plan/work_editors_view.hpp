#pragma once
// The windows of the two small work editors over their forms (work_editors).
#include <string>

#include "app/plan/work_editors.hpp"
#include "tk/interp.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

// Runs the technology editor of the form as a modal window of `master`;
// true when an answer was written. A refusal shows an error and keeps the
// window.
bool edit_technology(tk::Interp& ip, const std::string& master, TechnologyForm& form, tk::Prompter& prompter);
// The same for the measurement-mark editor.
bool edit_marks(tk::Interp& ip, const std::string& master, MarksForm& form, tk::Prompter& prompter);

}  // namespace kelvio::app
