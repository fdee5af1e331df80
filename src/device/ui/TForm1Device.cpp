#include "shell/TForm1.h"

namespace vestrel {

void TForm1::setupDevice() {}
void TForm1::Button1Click() {}
void TForm1::Button10Click() {}

} // namespace vestrel
