<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="ko">
<context>
    <name>PairingWindow</name>
    <message>
        <source>아이폰 연결하기</source>
        <translation>iPhoneを接続</translation>
    </message>
    <message>
        <source>아이폰의 Kovrel에서 QR을 스캔하거나, 이 맥을 고른 뒤 코드를 입력하세요.</source>
        <translation>iPhoneのKovrelでQRコードを読み取るか、このPCを選んでコードを入力してください。</translation>
    </message>
    <message>
        <source>%lld:%@ 후 만료</source>
        <translation>あと%lld:%@で期限切れ</translation>
    </message>
    <message>
        <source>연결됐어요</source>
        <translation>接続しました</translation>
    </message>
    <message>
        <source>페어링한 기기: %@
이 창을 닫아도 됩니다.</source>
        <translation>ペアリングしたデバイス: %@
このウインドウは閉じてもかまいません。</translation>
    </message>
    <message>
        <source>다른 아이폰 연결하기</source>
        <translation>別のiPhoneを接続</translation>
    </message>
    <message>
        <source>새 코드 만들기</source>
        <translation>新しいコードを作成</translation>
    </message>
    <message>
        <source>틀린 코드 시도가 너무 많아요</source>
        <translation>間違ったコードが多すぎます</translation>
    </message>
    <message>
        <source>안전을 위해 코드를 닫았어요. 주변에 모르는 기기가 없는지 확인한 뒤 새 코드를 만들어 주세요.</source>
        <translation>安全のためコードを閉じました。周囲に知らないデバイスがないことを確かめてから、新しいコードを作成してください。</translation>
    </message>
    <message>
        <source>코드가 만료됐어요</source>
        <translation>コードの期限が切れました</translation>
    </message>
    <message>
        <source>새 코드를 만들어 다시 시도해 주세요.</source>
        <translation>新しいコードで、もう一度お試しください。</translation>
    </message>
</context>
</TS>
