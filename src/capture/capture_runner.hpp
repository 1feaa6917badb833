#pragma once

#include "capture/window_renderer.hpp"
#include "platform/capture_exchange.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

/// Carries out captures as the program's command line and standard input ask for them, keeping what
/// one capture loads for the next: the fonts and the glyphs drawn with them.
class CaptureRunner {
public:
    explicit CaptureRunner(FontFiles fonts = {});
    ~CaptureRunner();

    /// One capture, from the arguments after the program's name ("-x -R left,top,width,height
    /// <output.png>") and the text handed over on standard input, which `handedOver` reads once the
    /// arguments are known to be good. Gives the status the program exits with, 0 or 1, and on failure
    /// the message it prints ("corvane-capture: <reason>").
    capture_exchange::Answer run(const std::vector<std::string>& arguments,
                                 const std::function<std::string()>& handedOver);

    /// The most glyphs kept between captures: past it, the fonts are loaded afresh for the next one.
    static constexpr std::size_t mostKeptGlyphs = 1024;
    /// How many glyphs are kept now.
    std::size_t keptGlyphs() const { return renderer_ ? renderer_->keptGlyphs() : 0; }

private:
    FontFiles fonts_;
    std::unique_ptr<WindowRenderer> renderer_;
};

} // namespace corvane
