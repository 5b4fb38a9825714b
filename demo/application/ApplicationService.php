<?php
// The operations of the application port, answered from Dataset. Every call
// carries the caller's service id and password; a wrong pair is a SOAP fault
// with a FaultDetail. Errors in a request itself come back in-band: plError
// true and one row per error in ttError.
declare(strict_types=1);

require_once __DIR__ . '/Dataset.php';

final class ApplicationService
{
    private const FAULT_NS = 'urn:soap-fault:details';

    public function __construct(
        private readonly string $serviceId,
        private readonly string $password,
        private readonly string $stateDir,
    ) {
    }

    public function getberichten($pcServiceId, $pcWachtwoord, $piDlrNr): array
    {
        $this->authorize($pcServiceId, $pcWachtwoord);
        $errors = [];
        $messages = [];
        $dealer = (int)$piDlrNr;
        if (!isset(Dataset::DEALERS[$dealer])) {
            $errors[] = self::error((string)$dealer, '', '', 'piDlrNr', '1002', 'E', "Onbekend dealernummer '$dealer'");
        } else {
            foreach (Dataset::MESSAGES[$dealer] ?? [] as [$klant, $datum, $status, $naam, $prd, $plsnr, $text, $avnr]) {
                $messages[] = [
                    't200_KlntId' => $klant, 't200_DlrNr' => $dealer, 't200_Datum' => $datum,
                    't200_Status' => $status, 't200_Naam' => $naam, 't200_PrdCd' => $prd,
                    't200_Plsnr' => $plsnr, 't200_Text' => $text, 't200_AvNr' => $avnr,
                ];
            }
        }
        return ['ttWsMessage' => $messages] + self::outcome($errors);
    }

    public function getdealers($pcServiceId, $pcWachtwoord, $piDlrNr): array
    {
        $this->authorize($pcServiceId, $pcWachtwoord);
        $errors = [];
        $rows = [];
        $wanted = (int)$piDlrNr;
        // Dealer number 0 asks for every dealer.
        if ($wanted !== 0 && !isset(Dataset::DEALERS[$wanted])) {
            $errors[] = self::error((string)$wanted, '', '', 'piDlrNr', '1002', 'E', "Onbekend dealernummer '$wanted'");
        }
        foreach (Dataset::DEALERS as $nr => [$naam, $adres, $hsnr, $pc1, $pc2, $wnpl]) {
            if ($wanted === 0 || $wanted === $nr) {
                $rows[] = ['DlrNr' => $nr, 'DlrNaam' => $naam, 'DlrAdres' => $adres, 'DlrHsnr' => $hsnr,
                           'DlrPc1' => $pc1, 'DlrPc2' => $pc2, 'DlrWnpl' => $wnpl];
            }
        }
        return ['ttWsDealer' => $rows] + self::outcome($errors);
    }

    public function getdekking($pcServiceId, $pcWachtwoord, $ttWsAanvraag): array
    {
        $this->authorize($pcServiceId, $pcWachtwoord);
        $errors = [];
        $covers = [];
        foreach (self::rows($ttWsAanvraag) as $i => $row) {
            $product = $this->checkRow($row, $i, $errors);
            foreach (Dataset::COVERS[$product] ?? [] as $c) {
                $covers[] = array_combine(
                    ['DkCd', 'DkLblCd', 'Staffel', 'DkOrder', 'SelOms', 'TarOms', 'LTyd', 'DkOms', 'LblOms',
                     'Premie', 'Kosten'], $c);
            }
        }
        return ['ttDekking' => $covers] + self::outcome($errors);
    }

    public function getcommitaanvraag($pcServiceId, $pcWachtwoord, $ttWsAanvraag): array
    {
        $this->authorize($pcServiceId, $pcWachtwoord);
        $errors = [];
        $rows = self::rows($ttWsAanvraag);
        if ($rows === []) {
            $errors[] = self::error('', '', '', 'ttWsAanvraag', '1000', 'E', 'Geen aanvraagregel ontvangen');
        }
        foreach ($rows as $i => $row) {
            $this->checkRow($row, $i, $errors);
            foreach (['w100_naam' => 'Naam', 'w100_adres' => 'Adres', 'w100_hsnr' => 'Huisnummer',
                      'w100_pc' => 'Postcode', 'w100_wnpl' => 'Woonplaats', 'w100_tarcd' => 'Tariefcode']
                     as $field => $label) {
                if (trim(self::field($row, $field)) === '') {
                    $errors[] = self::error(self::field($row, 'w100_prdcd'), self::field($row, 'w100_dlrnr'),
                                            (string)($i + 1), $field, '1010', 'E', "$label is verplicht");
                }
            }
        }
        $blocking = array_filter($errors, fn ($e) => $e['ErrorType'] === 'E');
        $number = $blocking === [] ? $this->nextApplicationNumber() : 0;
        return ['piAvNr' => $number] + self::outcome($errors);
    }

    public function getproducten($pcServiceId, $pcWachtwoord, $piDlrNr): array
    {
        $this->authorize($pcServiceId, $pcWachtwoord);
        $errors = [];
        $rows = [];
        $dealer = (int)$piDlrNr;
        if (!isset(Dataset::DEALERS[$dealer])) {
            $errors[] = self::error((string)$dealer, '', '', 'piDlrNr', '1002', 'E', "Onbekend dealernummer '$dealer'");
        }
        foreach (Dataset::DEALER_PRODUCTS[$dealer] ?? [] as $code) {
            [$naam, $oms] = Dataset::PRODUCTS[$code];
            $rows[] = ['PrdCd' => $code, 'PrdNaam' => $naam, 'PrdOms' => $oms];
        }
        return ['ttProduct' => $rows] + self::outcome($errors);
    }

    public function gettariefgroep($pcServiceId, $pcWachtwoord, $ttWsAanvraag): array
    {
        $this->authorize($pcServiceId, $pcWachtwoord);
        $errors = [];
        $tariffs = [];
        foreach (self::rows($ttWsAanvraag) as $i => $row) {
            $product = $this->checkRow($row, $i, $errors);
            if (trim(self::field($row, 'w100_targrp')) === '') {
                $errors[] = self::error(self::field($row, 'w100_prdcd'), self::field($row, 'w100_dlrnr'),
                                        (string)($i + 1), 'w100_targrp', '2031', 'W',
                                        'Geen tariefgroep opgegeven, alle tariefgroepen getoond');
            }
            if ($product !== null) {
                [$naam, $oms] = Dataset::PRODUCTS[$product];
                foreach (Dataset::TARIFFS[$product] as [$tarcd, $twsnr, $twsoms]) {
                    $tariffs[] = ['PrdCd' => $product, 'TarCd' => $tarcd, 'TwsNr' => $twsnr, 'TwsOms' => $twsoms,
                                  'PrdName' => $naam, 'PrdOms' => $oms];
                }
            }
        }
        $definitions = array_map(fn ($d) => array_combine(['DefId', 'DefValue', 'DefDescr'], $d),
                                 Dataset::DEFINITIONS);
        $countries = array_map(fn ($c) => array_combine(['LndCd', 'LndOms'], $c), Dataset::COUNTRIES);
        return ['ttTarWs' => $tariffs, 'ttDefinitions' => $definitions, 'ttLand' => $countries]
            + self::outcome($errors);
    }

    // --- helpers --------------------------------------------------------

    private function authorize($serviceId, $password): void
    {
        // Both compared, always, so the time taken tells nothing.
        $idOk = demo_secret_equals($this->serviceId, (string)$serviceId);
        $passwordOk = demo_secret_equals($this->password, (string)$password);
        if ($idOk && $passwordOk) {
            return;
        }
        $message = 'Toegang geweigerd: onbekende service-id of verkeerd wachtwoord';
        $detail = new SoapVar(
            (object)['errorMessage' => $message, 'requestID' => 'REQ-' . strtoupper(bin2hex(random_bytes(4)))],
            SOAP_ENC_OBJECT, 'FaultDetail', self::FAULT_NS, 'FaultDetail', self::FAULT_NS);
        throw new SoapFault('Client', $message, null, $detail);
    }

    // Checks what every request row must hold; returns the product code when
    // it is one of ours, else null.
    private function checkRow(?object $row, int $index, array &$errors): ?int
    {
        $prdcd = self::field($row, 'w100_prdcd');
        $dlrnr = self::field($row, 'w100_dlrnr');
        $ingdt = self::field($row, 'w100_ingdt');
        $key3 = (string)($index + 1);
        $product = ctype_digit($prdcd) && isset(Dataset::PRODUCTS[(int)$prdcd]) ? (int)$prdcd : null;
        if ($product === null) {
            $errors[] = self::error($prdcd, $dlrnr, $key3, 'w100_prdcd', '1001', 'E', "Onbekende productcode '$prdcd'");
        }
        if (!ctype_digit($dlrnr) || !isset(Dataset::DEALERS[(int)$dlrnr])) {
            $errors[] = self::error($prdcd, $dlrnr, $key3, 'w100_dlrnr', '1002', 'E', "Onbekend dealernummer '$dlrnr'");
        } elseif ($product !== null && !in_array($product, Dataset::DEALER_PRODUCTS[(int)$dlrnr], true)) {
            $errors[] = self::error($prdcd, $dlrnr, $key3, 'w100_prdcd', '1004', 'E',
                                    "Dealer $dlrnr voert product $prdcd niet");
        }
        $date = DateTimeImmutable::createFromFormat('!dmY', $ingdt);
        if (!preg_match('/^\d{8}$/', $ingdt) || $date === false || $date->format('dmY') !== $ingdt) {
            $errors[] = self::error($prdcd, $dlrnr, $key3, 'w100_ingdt', '1003', 'E', "Ongeldige ingangsdatum '$ingdt'");
        } elseif ($date < new DateTimeImmutable('today')) {
            $errors[] = self::error($prdcd, $dlrnr, $key3, 'w100_ingdt', '1017', 'E',
                                    'Ingangsdatum ' . $date->format('d-m-Y') . ' ligt in het verleden');
        }
        return $product;
    }

    // The request rows as a list; a missing table is no rows.
    private static function rows($table): array
    {
        if ($table === null) {
            return [];
        }
        return array_values(is_array($table) ? $table : [$table]);
    }

    private static function field(?object $row, string $name): string
    {
        return $row !== null && isset($row->$name) ? (string)$row->$name : '';
    }

    private static function error(string $key1, string $key2, string $key3, string $field, string $id,
                                  string $type, string $message): array
    {
        return ['Key1' => $key1, 'Key2' => $key2, 'Key3' => $key3, 'FieldName' => $field, 'ErrorId' => $id,
                'ErrorType' => $type, 'ErrorMsg' => $message];
    }

    private static function outcome(array $errors): array
    {
        return ['plError' => $errors !== [], 'ttError' => $errors];
    }

    // Application numbers count up per run; the file lock keeps two
    // requests from taking the same number.
    private function nextApplicationNumber(): int
    {
        $handle = fopen($this->stateDir . '/application-number', 'c+');
        flock($handle, LOCK_EX);
        $last = (int)stream_get_contents($handle);
        $next = $last > 0 ? $last + 1 : 80101;
        ftruncate($handle, 0);
        rewind($handle);
        fwrite($handle, (string)$next);
        fflush($handle);
        flock($handle, LOCK_UN);
        fclose($handle);
        return $next;
    }
}
