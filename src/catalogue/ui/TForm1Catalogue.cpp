#include "shell/TForm1.h"

namespace vestrel {

void TForm1::setupCatalogue() {}
void TForm1::CheckBox1Click() {}
void TForm1::sListView1ColumnClick(int) {}
void TForm1::Button3Click() {}
void TForm1::Button4Click() {}
void TForm1::WMDROPFILES(const QStringList &) {}
void TForm1::startFolderSearch(const QStringList &, bool) {}
void TForm1::startIconRun() {}

} // namespace vestrel
