<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>MainWindow</name>
    <message>
        <source>Connect a detector to check for updates</source>
        <translation>Connectez un détecteur pour rechercher des mises à jour</translation>
    </message>
    <message>
        <source>Multiple detectors connected.

Connect one detector only to check for updates.</source>
        <translation>Plusieurs détecteurs sont connectés.

Connectez un seul détecteur pour rechercher des mises à jour.</translation>
    </message>
    <message>
        <source>QUIT</source>
        <translation>QUITTER</translation>
    </message>
    <message>
        <source>Your detector is up to date.
</source>
        <translation>Votre détecteur est à jour.
</translation>
    </message>
    <message>
        <source>Current software version: %1</source>
        <translation>Version actuelle du logiciel : %1</translation>
    </message>
    <message>
        <source>Updates are available for your detector.</source>
        <translation>Des mises à jour sont disponibles pour votre détecteur.</translation>
    </message>
    <message>
        <source>INSTALL</source>
        <translation>INSTALLER</translation>
    </message>
    <message>
        <source>New software version: %1</source>
        <translation>Nouvelle version du logiciel : %1</translation>
    </message>
    <message>
        <source>Ensure coil is connected and batteries are charged</source>
        <translation>Vérifiez que le disque est branché et que les batteries sont chargées</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;img src=&apos;:/Warning-19.png&apos;&gt;&lt;/html&gt; Please use the latest Brevant Update Utility to ensure successful installation</source>
        <translation>&lt;html&gt;&lt;img src=&apos;:/Warning-19.png&apos;&gt;&lt;/html&gt; Veuillez utiliser la dernière version de l&apos;Utilitaire de mise à jour Brevant pour que l&apos;installation réussisse</translation>
    </message>
    <message>
        <source>Restore a previous update version.</source>
        <translation>Restaurer une version antérieure.</translation>
    </message>
    <message>
        <source>&lt;b&gt;DOWNLOAD AND INSTALL&lt;/b&gt;</source>
        <translation>&lt;b&gt;TÉLÉCHARGER ET INSTALLER&lt;/b&gt;</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>ANNULER</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Téléchargement...</translation>
    </message>
    <message>
        <source>Preparing to install...</source>
        <translation>Préparation de l&apos;installation...</translation>
    </message>
    <message>
        <source>Installing...

Do not disconnect or turn off your detector.</source>
        <translation>Installation en cours...

Ne déconnectez pas et n&apos;éteignez pas votre détecteur.</translation>
    </message>
    <message>
        <source>Installation complete.

Your detector can now be disconnected.</source>
        <translation>Installation terminée.

Vous pouvez maintenant déconnecter votre détecteur.</translation>
    </message>
    <message>
        <source>Installation failed.</source>
        <translation>Échec de l&apos;installation.</translation>
    </message>
    <message>
        <source>The update has not been installed.&lt;br/&gt;
Try again, or contact a &lt;a href=&quot;https://www.brevant.invalid/customer-care/service-support&quot;&gt;&lt;span style=&quot;color:#E1251B;&quot;&gt;Brevant service centre&lt;/span&gt;&lt;/a&gt; for assistance.</source>
        <translation>La mise à jour n&apos;a pas été installée.&lt;br/&gt;
Réessayez ou contactez un &lt;a href=&quot;https://www.brevant.invalid/customer-care/service-support&quot;&gt;&lt;span style=&quot;color:#E1251B;&quot;&gt;centre de service Brevant&lt;/span&gt;&lt;/a&gt; pour obtenir de l&apos;aide.</translation>
    </message>
    <message>
        <source>TRY AGAIN</source>
        <translation>RÉESSAYER</translation>
    </message>
    <message>
        <source>%1 identified.

Checking for updates...</source>
        <translation>%1 identifié.

Recherche de mises à jour...</translation>
    </message>
</context>
<context>
    <name>fwup::MainWindow</name>
    <message>
        <source>&lt;b&gt;INSTALL&lt;/b&gt;</source>
        <translation>&lt;b&gt;INSTALLER&lt;/b&gt;</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
    <message>
        <source>Current software version: %1</source>
        <translation>Version actuelle du logiciel : %1</translation>
    </message>
    <message>
        <source>Download progress (%1%)</source>
        <translation>Progression du téléchargement (%1 %)</translation>
    </message>
    <message>
        <source>Installation progress (%1%)</source>
        <translation>Progression de l&apos;installation (%1 %)</translation>
    </message>
    <message>
        <source>New software version: %1</source>
        <translation>Nouvelle version du logiciel : %1</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>&lt;b&gt;DOWNLOAD AND INSTALL&lt;/b&gt;</source>
        <translation>&lt;b&gt;TÉLÉCHARGER ET INSTALLER&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;DOWNLOAD AND INSTALL&lt;/b&gt; (%L1MB)</source>
        <translation>&lt;b&gt;TÉLÉCHARGER ET INSTALLER&lt;/b&gt; (%L1 Mo)</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>Credits</source>
        <translation>Crédits</translation>
    </message>
</context>
<context>
    <name>Application Name</name>
    <message>
        <source>Brevant Update Utility</source>
        <translation>Utilitaire de mise à jour Brevant</translation>
    </message>
</context>
</TS>
