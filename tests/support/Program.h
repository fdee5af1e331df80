#pragma once

// Header-only: only the window tests, which link the GUI library, include it.

#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"

#include <memory>

namespace vestrel::test {

// The three windows, created in the program's order and destroyed in reverse.
struct Program
{
    Program()
    {
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>(form1.get());
        form3 = std::make_unique<TForm3>(form1.get());
        form1->setWindows(form2.get(), form3.get());
    }
    ~Program()
    {
        form1->setWindows(nullptr, nullptr);
        form3.reset();
        form2.reset();
        form1.reset();
    }
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
};

} // namespace vestrel::test
