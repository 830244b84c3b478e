<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar" sourcelanguage="en">
<context>
    <name>MainWindow</name>
    <message>
        <source>Connect a detector to check for updates</source>
        <translation>قم بتوصيل جهاز الكشف للتحقق من وجود تحديثات</translation>
    </message>
    <message>
        <source>Multiple detectors connected.

Connect one detector only to check for updates.</source>
        <translation>توجد عدة أجهزة كشف متصلة.

قم بتوصيل جهاز كشف واحد فقط للتحقق من وجود تحديثات.</translation>
    </message>
    <message>
        <source>QUIT</source>
        <translation>خروج</translation>
    </message>
    <message>
        <source>Your detector is up to date.
</source>
        <translation>جهاز الكشف لديك محدّث.
</translation>
    </message>
    <message>
        <source>Current software version: %1</source>
        <translation>إصدار البرنامج الحالي: %1</translation>
    </message>
    <message>
        <source>Updates are available for your detector.</source>
        <translation>تتوفر تحديثات لجهاز الكشف لديك.</translation>
    </message>
    <message>
        <source>INSTALL</source>
        <translation>تثبيت</translation>
    </message>
    <message>
        <source>New software version: %1</source>
        <translation>إصدار البرنامج الجديد: %1</translation>
    </message>
    <message>
        <source>Ensure coil is connected and batteries are charged</source>
        <translation>تأكد من توصيل ملف البحث ومن شحن البطاريات</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;img src=&apos;:/Warning-19.png&apos;&gt;&lt;/html&gt; Please use the latest Brevant Update Utility to ensure successful installation</source>
        <translation>&lt;html&gt;&lt;img src=&apos;:/Warning-19.png&apos;&gt;&lt;/html&gt; يرجى استخدام أحدث إصدار من أداة تحديث Brevant لضمان نجاح التثبيت</translation>
    </message>
    <message>
        <source>Restore a previous update version.</source>
        <translation>استعادة إصدار سابق.</translation>
    </message>
    <message>
        <source>&lt;b&gt;DOWNLOAD AND INSTALL&lt;/b&gt;</source>
        <translation>&lt;b&gt;تنزيل وتثبيت&lt;/b&gt;</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>جارٍ التنزيل...</translation>
    </message>
    <message>
        <source>Preparing to install...</source>
        <translation>جارٍ التحضير للتثبيت...</translation>
    </message>
    <message>
        <source>Installing...

Do not disconnect or turn off your detector.</source>
        <translation>جارٍ التثبيت...

لا تفصل جهاز الكشف ولا تطفئه.</translation>
    </message>
    <message>
        <source>Installation complete.

Your detector can now be disconnected.</source>
        <translation>اكتمل التثبيت.

يمكنك الآن فصل جهاز الكشف.</translation>
    </message>
    <message>
        <source>Installation failed.</source>
        <translation>فشل التثبيت.</translation>
    </message>
    <message>
        <source>The update has not been installed.&lt;br/&gt;
Try again, or contact a &lt;a href=&quot;https://www.brevant.invalid/customer-care/service-support&quot;&gt;&lt;span style=&quot;color:#E1251B;&quot;&gt;Brevant service centre&lt;/span&gt;&lt;/a&gt; for assistance.</source>
        <translation>لم يتم تثبيت التحديث.&lt;br/&gt;
حاول مرة أخرى، أو تواصل مع &lt;a href=&quot;https://www.brevant.invalid/customer-care/service-support&quot;&gt;&lt;span style=&quot;color:#E1251B;&quot;&gt;مركز خدمة Brevant&lt;/span&gt;&lt;/a&gt; للحصول على المساعدة.</translation>
    </message>
    <message>
        <source>TRY AGAIN</source>
        <translation>إعادة المحاولة</translation>
    </message>
    <message>
        <source>%1 identified.

Checking for updates...</source>
        <translation>تم التعرف على %1.

جارٍ التحقق من وجود تحديثات...</translation>
    </message>
</context>
<context>
    <name>fwup::MainWindow</name>
    <message>
        <source>&lt;b&gt;INSTALL&lt;/b&gt;</source>
        <translation>&lt;b&gt;تثبيت&lt;/b&gt;</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>حول %1</translation>
    </message>
    <message>
        <source>Current software version: %1</source>
        <translation>إصدار البرنامج الحالي: %1</translation>
    </message>
    <message>
        <source>Download progress (%1%)</source>
        <translation>تقدم التنزيل (%1%)</translation>
    </message>
    <message>
        <source>Installation progress (%1%)</source>
        <translation>تقدم التثبيت (%1%)</translation>
    </message>
    <message>
        <source>New software version: %1</source>
        <translation>إصدار البرنامج الجديد: %1</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>&lt;b&gt;DOWNLOAD AND INSTALL&lt;/b&gt;</source>
        <translation>&lt;b&gt;تنزيل وتثبيت&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;DOWNLOAD AND INSTALL&lt;/b&gt; (%L1MB)</source>
        <translation>&lt;b&gt;تنزيل وتثبيت&lt;/b&gt; (%L1 ميغابايت)</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>Credits</source>
        <translation>شكر وتقدير</translation>
    </message>
</context>
<context>
    <name>Application Name</name>
    <message>
        <source>Brevant Update Utility</source>
        <translation>أداة تحديث Brevant</translation>
    </message>
</context>
</TS>
