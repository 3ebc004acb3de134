<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko">
<context>
    <name>PairingWindow</name>
    <message>
        <source>아이폰 연결하기</source>
        <translation>Connect iPhone</translation>
    </message>
    <message>
        <source>아이폰의 Kovrel에서 QR을 스캔하거나, 이 맥을 고른 뒤 코드를 입력하세요.</source>
        <translation>Scan the QR code in Kovrel on your iPhone, or choose this computer and enter the code.</translation>
    </message>
    <message>
        <source>%lld:%@ 후 만료</source>
        <translation>Expires in %lld:%@</translation>
    </message>
    <message>
        <source>연결됐어요</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>페어링한 기기: %@
이 창을 닫아도 됩니다.</source>
        <translation>Paired device: %@
You can close this window.</translation>
    </message>
    <message>
        <source>다른 아이폰 연결하기</source>
        <translation>Connect Another iPhone</translation>
    </message>
    <message>
        <source>새 코드 만들기</source>
        <translation>New Code</translation>
    </message>
    <message>
        <source>틀린 코드 시도가 너무 많아요</source>
        <translation>Too Many Wrong Codes</translation>
    </message>
    <message>
        <source>안전을 위해 코드를 닫았어요. 주변에 모르는 기기가 없는지 확인한 뒤 새 코드를 만들어 주세요.</source>
        <translation>The code was closed for your safety. Make sure no unknown device is nearby, then make a new code.</translation>
    </message>
    <message>
        <source>코드가 만료됐어요</source>
        <translation>The Code Has Expired</translation>
    </message>
    <message>
        <source>새 코드를 만들어 다시 시도해 주세요.</source>
        <translation>Make a new code and try again.</translation>
    </message>
</context>
</TS>
