<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>AdbCommands</name>
    <message>
        <source>adb не запускается</source>
        <translation>adb does not start</translation>
    </message>
    <message>
        <source>adb ничего не ответил</source>
        <translation>adb gave no answer</translation>
    </message>
</context>
<context>
    <name>Badging</name>
    <message>
        <source>Файл повреждён или не является APK</source>
        <translation>The file is damaged or is not an APK</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Лицензия: GNU GPL версии 3 или более поздней &lt;https://gnu.org/licenses/gpl.html&gt;.
Это свободная программа; гарантий нет в той мере, в какой это допускает закон.</source>
        <translation>Licence: GNU GPL version 3 or later &lt;https://gnu.org/licenses/gpl.html&gt;.
This is free software; there is no warranty, to the extent permitted by law.</translation>
    </message>
    <message>
        <source>Установка программ на Android</source>
        <translation>Installs applications on Android</translation>
    </message>
    <message>
        <source>Показать версию и лицензию.</source>
        <translation>Displays the version and the licence.</translation>
    </message>
    <message>
        <source>Писать пропущенные ошибки в стандартный вывод ошибок.</source>
        <translation>Write the failures passed over to standard error.</translation>
    </message>
    <message>
        <source>Файлы APK, добавляемые в список.</source>
        <translation>APK files to add to the list.</translation>
    </message>
    <message>
        <source>[файлы...]</source>
        <translation>[files...]</translation>
    </message>
</context>
<context>
    <name>Devices</name>
    <message>
        <source>подключён</source>
        <translation>connected</translation>
    </message>
    <message>
        <source>ждёт разрешения на телефоне</source>
        <translation>waiting for permission on the phone</translation>
    </message>
    <message>
        <source>не отвечает</source>
        <translation>not responding</translation>
    </message>
    <message>
        <source>Телефон не подключён</source>
        <translation>No phone connected</translation>
    </message>
    <message>
        <source>Подтвердите отладку на экране телефона</source>
        <translation>Allow debugging on the phone&apos;s screen</translation>
    </message>
    <message>
        <source>Телефон не отвечает</source>
        <translation>The phone is not responding</translation>
    </message>
    <message>
        <source>Подключено несколько устройств: выберите одно в меню «Устройство»</source>
        <translation>Several devices are attached: choose one in the Device menu</translation>
    </message>
    <message>
        <source>Выберите одно устройство в меню «Устройство»</source>
        <translation>Choose one device in the Device menu</translation>
    </message>
    <message>
        <source>Подключение к %1...</source>
        <translation>Connecting to %1...</translation>
    </message>
    <message>
        <source>Не удалось подключиться к %1</source>
        <translation>Could not connect to %1</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>Пакеты Android (%1)</source>
        <translation>Android packages (%1)</translation>
    </message>
    <message>
        <source>Открыть APK</source>
        <translation>Open APK</translation>
    </message>
</context>
<context>
    <name>InstallCheck</name>
    <message>
        <source>Нужен %1, на телефоне %2</source>
        <translation>Needs %1, the phone has %2</translation>
    </message>
    <message>
        <source>Нет кода для процессора телефона (%1); в APK: %2</source>
        <translation>No code for the phone&apos;s processor (%1); the APK has: %2</translation>
    </message>
    <message>
        <source>На телефоне уже стоит более новая версия (код %1 &gt; %2)</source>
        <translation>A newer version is already on the phone (code %1 &gt; %2)</translation>
    </message>
</context>
<context>
    <name>InstallFailure</name>
    <message>
        <source>Установленное приложение подписано другим ключом</source>
        <translation>The installed app is signed with a different key</translation>
    </message>
    <message>
        <source>На телефоне уже стоит более новая версия</source>
        <translation>A newer version is already on the phone</translation>
    </message>
    <message>
        <source>Приложение уже установлено; отметьте «Перезаписывать»</source>
        <translation>The app is already installed; tick “Overwrite”</translation>
    </message>
    <message>
        <source>Приложению нужна более новая версия Android</source>
        <translation>The app needs a newer version of Android</translation>
    </message>
    <message>
        <source>В приложении нет кода для процессора этого телефона</source>
        <translation>The app has no code for this phone&apos;s processor</translation>
    </message>
    <message>
        <source>На телефоне не хватает места</source>
        <translation>Not enough space on the phone</translation>
    </message>
    <message>
        <source>Android 14 и новее не ставит приложения, написанные для слишком старых версий Android</source>
        <translation>Android 14 and later do not install apps made for very old Android versions</translation>
    </message>
    <message>
        <source>Файл не является правильным приложением Android</source>
        <translation>The file is not a valid Android app</translation>
    </message>
    <message>
        <source>Приложение собрано только для тестов</source>
        <translation>The app is built for testing only</translation>
    </message>
    <message>
        <source>Установка через USB запрещена в настройках телефона</source>
        <translation>Installing over USB is turned off in the phone&apos;s settings</translation>
    </message>
    <message>
        <source>Телефон не ставит приложения на SD-карту</source>
        <translation>The phone does not install apps on the SD card</translation>
    </message>
    <message>
        <source>Файл повреждён или не является приложением Android</source>
        <translation>The file is damaged or is not an Android app</translation>
    </message>
    <message>
        <source>и ещё %1</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>На телефоне стоят более новые версии этих приложений:
%1

Заменить их версиями из списка (adb install -d)?</source>
        <translation>The phone has newer versions of these applications:
%1

Replace them with the versions in the list (adb install -d)?</translation>
    </message>
    <message>
        <source>Эти приложения собраны только для тестов:
%1

Установить их всё равно (adb install -t)?</source>
        <translation>These applications are built for testing only:
%1

Install them anyway (adb install -t)?</translation>
    </message>
    <message>
        <source>Телефон не ставит эти приложения, написанные для слишком старых версий Android:
%1

Установить их всё равно (--bypass-low-target-sdk-block)?</source>
        <translation>The phone refuses these applications, written for too old Android versions:
%1

Install them anyway (--bypass-low-target-sdk-block)?</translation>
    </message>
    <message>
        <source>Телефон не ставит эти приложения на SD-карту:
%1

Установить их в память телефона?</source>
        <translation>The phone does not install these applications on the SD card:
%1

Install them into phone memory?</translation>
    </message>
    <message>
        <source>Эти приложения уже стоят на телефоне, подписанные другим ключом:
%1

Удалить установленные и поставить заново? Все их данные на телефоне будут потеряны.</source>
        <translation>These applications are already on the phone, signed with another key:
%1

Remove the installed ones and install again? All their data on the phone will be lost.</translation>
    </message>
    <message>
        <source>Установлено поверх более новой версии</source>
        <translation>Installed over a newer version</translation>
    </message>
    <message>
        <source>Установлено с разрешением тестовых приложений</source>
        <translation>Installed with test-only packages allowed</translation>
    </message>
    <message>
        <source>Установлено в обход запрета старых версий</source>
        <translation>Installed past the block on old target levels</translation>
    </message>
    <message>
        <source>Установлено в память телефона</source>
        <translation>Installed into phone memory</translation>
    </message>
    <message>
        <source>Установлено после удаления прежнего приложения</source>
        <translation>Installed after removing the previous application</translation>
    </message>
</context>
<context>
    <name>PackageRemoval</name>
    <message>
        <source>adb не ответил за %1 с</source>
        <translation>adb did not answer within %1 s</translation>
    </message>
</context>
<context>
    <name>SaveApps</name>
    <message>
        <source>Приложение слишком велико</source>
        <translation>The application is too large</translation>
    </message>
    <message>
        <source>adb pull не удался</source>
        <translation>adb pull failed</translation>
    </message>
    <message>
        <source>Не удалось прочитать APK на телефоне</source>
        <translation>The APK on the phone could not be read</translation>
    </message>
    <message>
        <source>Не удалось создать файл в папке</source>
        <translation>No file could be made in the folder</translation>
    </message>
    <message>
        <source>Недопустимое имя пакета</source>
        <translation>Not a valid package name</translation>
    </message>
    <message>
        <source>Прервано</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>Приложение не найдено на телефоне</source>
        <translation>The application is not on the phone</translation>
    </message>
    <message>
        <source>Файл уже есть</source>
        <translation>The file exists already</translation>
    </message>
    <message>
        <source>Слишком длинное имя файла</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>Нет прав на запись в папку</source>
        <translation>No permission to write to the folder</translation>
    </message>
    <message>
        <source>Папка доступна только для чтения</source>
        <translation>The folder is read-only</translation>
    </message>
    <message>
        <source>Недостаточно места на диске</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>Папка не найдена</source>
        <translation>Folder not found</translation>
    </message>
    <message>
        <source>Ошибка записи: </source>
        <translation>Write error: </translation>
    </message>
    <message>
        <source>Не удалось создать временную папку</source>
        <translation>Could not create a temporary folder</translation>
    </message>
</context>
<context>
    <name>SearchField</name>
    <message>
        <source>Поиск (Ctrl+F)</source>
        <translation>Search (Ctrl+F)</translation>
    </message>
    <message numerus="yes">
        <source>Показано %1 из %n строк</source>
        <translation>
            <numerusform>Showing %1 of %n row</numerusform>
            <numerusform>Showing %1 of %n rows</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SplitPackage</name>
    <message>
        <source>Архив повреждён</source>
        <translation>The archive is damaged</translation>
    </message>
    <message>
        <source>Не удалось записать архив</source>
        <translation>The archive could not be written</translation>
    </message>
    <message>
        <source>В архиве нет базового APK</source>
        <translation>The archive has no base APK</translation>
    </message>
    <message>
        <source>Архив зашифрован</source>
        <translation>The archive is encrypted</translation>
    </message>
    <message>
        <source>Программа завершается</source>
        <translation>The program is closing</translation>
    </message>
    <message>
        <source>Базовый APK повреждён</source>
        <translation>The base APK is damaged</translation>
    </message>
    <message>
        <source>Файл «%1» в архиве слишком велик</source>
        <translation>The file “%1” in the archive is too large</translation>
    </message>
    <message>
        <source>Во временной папке не хватает места для «%1»</source>
        <translation>There is not enough space in the temporary folder for “%1”</translation>
    </message>
    <message>
        <source>«%1» в архиве — не APK</source>
        <translation>“%1” in the archive is not an APK</translation>
    </message>
</context>
<context>
    <name>vestrel::ApkListController</name>
    <message>
        <source>Файлов найдено: %1</source>
        <translation>Files found: %1</translation>
    </message>
    <message numerus="yes">
        <source>Список заполнен: в нём не больше %n файлов</source>
        <translation>
            <numerusform>The list is full: it holds at most %n file</numerusform>
            <numerusform>The list is full: it holds at most %n files</numerusform>
        </translation>
    </message>
    <message>
        <source>Файл не найден: %1</source>
        <translation>File not found: %1</translation>
    </message>
    <message>
        <source>Файлы не найдены: %1</source>
        <translation>Files not found: %1</translation>
    </message>
    <message>
        <source>Синхронизация иконок.</source>
        <translation>Syncing icons.</translation>
    </message>
    <message>
        <source>Иконки загружены</source>
        <translation>Icons loaded</translation>
    </message>
    <message>
        <source>Открыть папку с файлом</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <source>Копировать имя пакета</source>
        <translation>Copy package name</translation>
    </message>
    <message>
        <source>Убрать из списка</source>
        <translation>Remove from list</translation>
    </message>
</context>
<context>
    <name>vestrel::ApkListModel</name>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Имя файла</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Версия</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
</context>
<context>
    <name>vestrel::AppListModel</name>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Имя файла</source>
        <translation>File name</translation>
    </message>
</context>
<context>
    <name>vestrel::DeviceController</name>
    <message>
        <source>Нет подключённых устройств</source>
        <translation>No devices attached</translation>
    </message>
    <message>
        <source>Все подключённые</source>
        <translation>All attached</translation>
    </message>
    <message>
        <source>Подключить по WiFi</source>
        <translation>Connect over WiFi</translation>
    </message>
    <message>
        <source>adb не запускается</source>
        <translation>adb does not start</translation>
    </message>
    <message>
        <source>Телефон сопряжён с %1. Подключитесь к адресу, который показывает экран «Отладка по Wi-Fi».</source>
        <translation>The phone is paired with %1. Connect to the address shown on its “Wireless debugging” screen.</translation>
    </message>
    <message>
        <source>Сопряжение не удалось: %1</source>
        <translation>Pairing failed: %1</translation>
    </message>
</context>
<context>
    <name>vestrel::MessageDialog</name>
    <message>
        <source>&amp;Да</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>&amp;Нет</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Прервать</source>
        <translation>&amp;Abort</translation>
    </message>
    <message>
        <source>&amp;Повторить</source>
        <translation>&amp;Retry</translation>
    </message>
    <message>
        <source>Пр&amp;опустить</source>
        <translation>&amp;Ignore</translation>
    </message>
    <message>
        <source>&amp;Все</source>
        <translation>&amp;All</translation>
    </message>
    <message>
        <source>Н&amp;ет для всех</source>
        <translation>N&amp;o to All</translation>
    </message>
    <message>
        <source>Да для &amp;всех</source>
        <translation>Yes to &amp;All</translation>
    </message>
    <message>
        <source>&amp;Справка</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>vestrel::PairingDialog</name>
    <message>
        <source>Сопряжение по коду</source>
        <translation>Pair with code</translation>
    </message>
    <message>
        <source>IP-адрес и порт:</source>
        <translation>IP address and port:</translation>
    </message>
    <message>
        <source>Код сопряжения:</source>
        <translation>Pairing code:</translation>
    </message>
</context>
<context>
    <name>vestrel::PhoneAppsController</name>
    <message>
        <source>Сохранить на ПК…</source>
        <translation>Save to PC…</translation>
    </message>
    <message>
        <source>Сохранение приложений</source>
        <translation>Save applications</translation>
    </message>
    <message>
        <source>Заменить</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Пропустить</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Удаление приложений</source>
        <translation>Remove applications</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Копировать имя пакета</source>
        <translation>Copy package name</translation>
    </message>
</context>
<context>
    <name>vestrel::RowFilterModel</name>
    <message numerus="yes">
        <source>%n отмеченных строк скрыто поиском и пропущено</source>
        <translation>
            <numerusform>%n ticked row hidden by the search was left out</numerusform>
            <numerusform>%n ticked rows hidden by the search were left out</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vestrel::TForm1</name>
    <message>
        <source>Сохранить на ПК…</source>
        <translation>Save to PC…</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Открыть APK…</source>
        <translation>Open APK…</translation>
    </message>
    <message>
        <source>Поиск в папке…</source>
        <translation>Search folder…</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Устройство</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Установка приложений</source>
        <translation>Install applications</translation>
    </message>
    <message>
        <source>Удаление приложений</source>
        <translation>Remove applications</translation>
    </message>
    <message>
        <source>Выделить все</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Файлов найдено: </source>
        <translation>Files found: </translation>
    </message>
    <message>
        <source>Установить выбранные</source>
        <translation>Install selected</translation>
    </message>
    <message>
        <source>Перезаписывать если такое приложение
уже установлено (Обновлять)</source>
        <translation>Overwrite if the app is
already installed (update)</translation>
    </message>
    <message>
        <source>Установить все </source>
        <translation>Install all </translation>
    </message>
    <message>
        <source>В телефон</source>
        <translation>To phone</translation>
    </message>
    <message>
        <source>На SD карту</source>
        <translation>To SD card</translation>
    </message>
    <message>
        <source>Спрашивать</source>
        <translation>Ask</translation>
    </message>
    <message>
        <source>Сканировать папки</source>
        <translation>Scan folders</translation>
    </message>
    <message>
        <source>Поиск в папке</source>
        <translation>Search folder</translation>
    </message>
    <message>
        <source>Очистить список</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>ВЫХОД</source>
        <translation>EXIT</translation>
    </message>
    <message>
        <source>Удалить выбранные </source>
        <translation>Remove selected </translation>
    </message>
    <message>
        <source>Получить список приложений</source>
        <translation>Get application list</translation>
    </message>
</context>
<context>
    <name>vestrel::TForm2</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Подключение</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Сканирование</source>
        <translation>Scanning</translation>
    </message>
    <message>
        <source>Прочее</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Подключаться по </source>
        <translation>Connect over </translation>
    </message>
    <message>
        <source>Настройки Wifi:</source>
        <translation>WiFi settings:</translation>
    </message>
    <message>
        <source>Сопряжение по коду</source>
        <translation>Pair with code</translation>
    </message>
    <message>
        <source>Настройки сканирования</source>
        <translation>Scan settings</translation>
    </message>
    <message>
        <source>Сканировать папки при запуске</source>
        <translation>Scan folders at start</translation>
    </message>
    <message>
        <source>При запуске</source>
        <translation>At start</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить выбранное</source>
        <translation>Remove selected</translation>
    </message>
    <message>
        <source>Очистить список</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>Сохранять позицию окна</source>
        <translation>Save window position</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>WiFi</source>
        <translation>WiFi</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Порт:</source>
        <translation>Port:</translation>
    </message>
</context>
<context>
    <name>vestrel::TForm3</name>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Версия: %1
Дата публикации: 29.08.2012</source>
        <translation>Version: %1
Published: 29.08.2012</translation>
    </message>
    <message>
        <source>Автор: vestrel_dev</source>
        <translation>Author: vestrel_dev</translation>
    </message>
    <message>
        <source>Проверить наличие новой версии вы можете на сайте %1:
%2
Пишите свои пожелания в теме или в личку.</source>
        <translation>Look for a new version on the %1 site:
%2
Post your wishes in the topic or send a private message.</translation>
    </message>
    <message>
        <source>Все понятно</source>
        <translation>Got it</translation>
    </message>
</context>
<context>
    <name>vestrel::TGetApp</name>
    <message>
        <source>Получаю список приложений</source>
        <translation>Getting the application list</translation>
    </message>
    <message>
        <source>Добавляю приложения в список</source>
        <translation>Adding applications to the list</translation>
    </message>
    <message>
        <source>Загружаю названия программ</source>
        <translation>Loading application names</translation>
    </message>
    <message>
        <source>Загружаю иконки</source>
        <translation>Loading icons</translation>
    </message>
</context>
<context>
    <name>vestrel::TGetIcons</name>
    <message>
        <source>Обновление иконок...</source>
        <translation>Updating icons...</translation>
    </message>
    <message>
        <source>Синхронизация иконок.</source>
        <translation>Syncing icons.</translation>
    </message>
    <message>
        <source>Иконки загружены</source>
        <translation>Icons loaded</translation>
    </message>
</context>
<context>
    <name>vestrel::TInstall</name>
    <message>
        <source>Установить %1 в телефон?</source>
        <translation>Install %1 on the phone?</translation>
    </message>
    <message>
        <source>
%1: %2 из %3</source>
        <translation>
%1: %2 of %3</translation>
    </message>
    <message>
        <source>Установлено приложений %1 из %2</source>
        <translation>Applications installed: %1 of %2</translation>
    </message>
    <message>
        <source>Заливаем...</source>
        <translation>Installing...</translation>
    </message>
    <message>
        <source> Да, в телефон </source>
        <translation> Yes, to phone </translation>
    </message>
    <message>
        <source> Нет, на SD </source>
        <translation> No, to SD </translation>
    </message>
    <message>
        <source>Нет временной папки: %1</source>
        <translation>No temporary folder: %1</translation>
    </message>
    <message>
        <source>OBB не скопирован: %1</source>
        <translation>OBB not copied: %1</translation>
    </message>
    <message>
        <source>установлено</source>
        <translation>installed</translation>
    </message>
    <message>
        <source>Исправление ошибок установки</source>
        <translation>Fixing failed installs</translation>
    </message>
    <message>
        <source>Повторная установка: %1</source>
        <translation>Installing again: %1</translation>
    </message>
    <message>
        <source>Прежнее приложение не удалено: %1</source>
        <translation>The previous application was not removed: %1</translation>
    </message>
    <message numerus="yes">
        <source>Удачно установлено %1 из %n приложений</source>
        <translation>
            <numerusform>Installed %1 of %n application</numerusform>
            <numerusform>Installed %1 of %n applications</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>После исправления установлено %1 из %n приложений</source>
        <translation>
            <numerusform>After the fix, %1 of %n application installed</numerusform>
            <numerusform>After the fix, %1 of %n applications installed</numerusform>
        </translation>
    </message>
    <message>
        <source>Отправлено %1 из %2 МБ</source>
        <translation>Sent %1 of %2 MB</translation>
    </message>
    <message>
        <source>Отправлено %1 из %2 МБ, %3 МБ/с</source>
        <translation>Sent %1 of %2 MB, %3 MB/s</translation>
    </message>
</context>
<context>
    <name>vestrel::TRemoveApps</name>
    <message>
        <source>Удалено приложений %1 из %2</source>
        <translation>Applications removed: %1 of %2</translation>
    </message>
    <message>
        <source>Недопустимое имя пакета «%1»: оно не передаётся adb</source>
        <translation>Invalid package name “%1”: it is not passed to adb</translation>
    </message>
    <message numerus="yes">
        <source>Удалить %n приложений с телефона? Их данные тоже будут удалены.</source>
        <translation>
            <numerusform>Remove %n application from the phone? Its data will be removed too.</numerusform>
            <numerusform>Remove %n applications from the phone? Their data will be removed too.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Удалено %1 из %n приложений</source>
        <translation>
            <numerusform>Removed %1 of %n application</numerusform>
            <numerusform>Removed %1 of %n applications</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vestrel::TSaveApps</name>
    <message numerus="yes">
        <source>В папке уже есть %n файлов с такими именами. Заменить их?</source>
        <translation>
            <numerusform>The folder already holds %n file of that name. Replace it?</numerusform>
            <numerusform>The folder already holds %n files of those names. Replace them?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Сохранено %1 из %n приложений</source>
        <translation>
            <numerusform>Saved %1 of %n application</numerusform>
            <numerusform>Saved %1 of %n applications</numerusform>
        </translation>
    </message>
    <message>
        <source>Сохранено приложений %1 из %2, получено %3</source>
        <translation>Saved %1 of %2 applications, %3 received</translation>
    </message>
    <message numerus="yes">
        <source>Сохранено %1 из %n приложений, пропущено %2</source>
        <translation>
            <numerusform>Saved %1 of %n application, skipped %2</numerusform>
            <numerusform>Saved %1 of %n applications, skipped %2</numerusform>
        </translation>
    </message>
    <message>
        <source>Пропущено: файл уже есть</source>
        <translation>Skipped: the file is already there</translation>
    </message>
</context>
<context>
    <name>vestrel::TWifiSwitch</name>
    <message>
        <source>Переключение телефона на WiFi...</source>
        <translation>Switching the phone to WiFi...</translation>
    </message>
    <message>
        <source>adb не запускается</source>
        <translation>adb does not start</translation>
    </message>
    <message>
        <source>Телефон не сообщил свой WiFi-адрес: включите на нём WiFi</source>
        <translation>The phone did not report its WiFi address: turn on its WiFi</translation>
    </message>
    <message>
        <source>Телефон не перешёл на WiFi: %1</source>
        <translation>The phone did not switch to WiFi: %1</translation>
    </message>
    <message>
        <source>Телефон подключён по WiFi: %1</source>
        <translation>Phone connected over WiFi: %1</translation>
    </message>
</context>
<context>
    <name>vestrel::Worker</name>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
</context>
</TS>
