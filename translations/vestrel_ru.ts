<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru_RU">
<context>
    <name>SearchField</name>
    <message numerus="yes">
        <source>Показано %1 из %n строк</source>
        <translation>
            <numerusform>Показано %1 из %n строки</numerusform>
            <numerusform>Показано %1 из %n строк</numerusform>
            <numerusform>Показано %1 из %n строк</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vestrel::ApkListController</name>
    <message numerus="yes">
        <source>Список заполнен: в нём не больше %n файлов</source>
        <translation>
            <numerusform>Список заполнен: в нём не больше %n файла</numerusform>
            <numerusform>Список заполнен: в нём не больше %n файлов</numerusform>
            <numerusform>Список заполнен: в нём не больше %n файлов</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vestrel::RowFilterModel</name>
    <message numerus="yes">
        <source>%n отмеченных строк скрыто поиском и пропущено</source>
        <translation>
            <numerusform>%n отмеченная строка скрыта поиском и пропущена</numerusform>
            <numerusform>%n отмеченные строки скрыты поиском и пропущены</numerusform>
            <numerusform>%n отмеченных строк скрыто поиском и пропущено</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vestrel::TInstall</name>
    <message numerus="yes">
        <source>Удачно установлено %1 из %n приложений</source>
        <translation>
            <numerusform>Удачно установлено %1 из %n приложения</numerusform>
            <numerusform>Удачно установлено %1 из %n приложений</numerusform>
            <numerusform>Удачно установлено %1 из %n приложений</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>После исправления установлено %1 из %n приложений</source>
        <translation>
            <numerusform>После исправления установлено %1 из %n приложения</numerusform>
            <numerusform>После исправления установлено %1 из %n приложений</numerusform>
            <numerusform>После исправления установлено %1 из %n приложений</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vestrel::TRemoveApps</name>
    <message numerus="yes">
        <source>Удалить %n приложений с телефона? Их данные тоже будут удалены.</source>
        <translation>
            <numerusform>Удалить %n приложение с телефона? Данные тоже будут удалены.</numerusform>
            <numerusform>Удалить %n приложения с телефона? Их данные тоже будут удалены.</numerusform>
            <numerusform>Удалить %n приложений с телефона? Их данные тоже будут удалены.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Удалено %1 из %n приложений</source>
        <translation>
            <numerusform>Удалено %1 из %n приложения</numerusform>
            <numerusform>Удалено %1 из %n приложений</numerusform>
            <numerusform>Удалено %1 из %n приложений</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vestrel::TSaveApps</name>
    <message numerus="yes">
        <source>В папке уже есть %n файлов с такими именами. Заменить их?</source>
        <translation>
            <numerusform>В папке уже есть %n файл с таким именем. Заменить его?</numerusform>
            <numerusform>В папке уже есть %n файла с такими именами. Заменить их?</numerusform>
            <numerusform>В папке уже есть %n файлов с такими именами. Заменить их?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Сохранено %1 из %n приложений</source>
        <translation>
            <numerusform>Сохранено %1 из %n приложения</numerusform>
            <numerusform>Сохранено %1 из %n приложений</numerusform>
            <numerusform>Сохранено %1 из %n приложений</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Сохранено %1 из %n приложений, пропущено %2</source>
        <translation>
            <numerusform>Сохранено %1 из %n приложения, пропущено %2</numerusform>
            <numerusform>Сохранено %1 из %n приложений, пропущено %2</numerusform>
            <numerusform>Сохранено %1 из %n приложений, пропущено %2</numerusform>
        </translation>
    </message>
</context>
</TS>
