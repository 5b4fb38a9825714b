<?php
// The operations of the address port, answered from Dataset. Every operation
// but login needs a session: a HeaderAuthenticate whose reactid a login
// returned (or a HeaderLogin with valid credentials for that one request).
declare(strict_types=1);

require_once __DIR__ . '/Dataset.php';
require_once __DIR__ . '/Sessions.php';

final class AddressService
{
    private ?string $reactid = null;
    private bool $headerLoginValid = false;

    public function __construct(
        private readonly Sessions $sessions,
        private readonly string $user,
        private readonly string $password,
        private readonly string $serviceHost,
    ) {
    }

    // SOAP header handlers: SoapServer calls them, before the operation, for
    // each header entry of that name.
    public function HeaderAuthenticate($header): void
    {
        $this->reactid = is_object($header) && isset($header->reactid) ? (string)$header->reactid : '';
    }

    public function HeaderLogin($header): void
    {
        $user = is_object($header) && isset($header->username) ? (string)$header->username : '';
        $password = is_object($header) && isset($header->password) ? (string)$header->password : '';
        if (!$this->credentialsValid($user, $password)) {
            throw new SoapFault('Client', 'Login failed: unknown user name or wrong password');
        }
        $this->headerLoginValid = true;
    }

    public function login($username, $password): string
    {
        $this->checkAction('login');
        if (!$this->credentialsValid((string)$username, (string)$password)) {
            throw new SoapFault('Client', 'Login failed: unknown user name or wrong password');
        }
        return $this->sessions->open();
    }

    public function logout(): void
    {
        $this->authorize('logout');
        if ($this->reactid !== null) {
            $this->sessions->close($this->reactid);
        }
    }

    public function addressReeksPhraseSearch($address, $page)
    {
        $this->authorize(__FUNCTION__);
        [$extra, $ranges] = $this->phrase((string)$address);
        return $this->searchResult($extra, array_map([$this, 'pcReeks'], $ranges), (int)$page);
    }

    public function addressReeksPostcodeSearch($address)
    {
        $this->authorize(__FUNCTION__);
        // Postcode (four digits, two letters) immediately followed by the
        // house number; blanks between the parts are tolerated.
        if (!preg_match('/^\s*(\d{4})\s*([A-Za-z]{2})\s*(\d{1,6})\s*[A-Za-z]{0,4}\s*$/', (string)$address, $m)) {
            return null;
        }
        $letters = strtoupper($m[2]);
        foreach (Dataset::ranges() as $range) {
            if ($range[2] === $m[1] && $range[3] === $letters && Dataset::covers($range, (int)$m[3])) {
                return $this->pcReeks($range);
            }
        }
        return null;
    }

    public function addressReeksFullParameterSearch($province, $district, $city, $street, $houseNo,
                                                    $houseNoAddition, $nbcode, $lettercombination,
                                                    $addresstype, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->parameterSearch(false, $province, $district, $city, $street, $houseNo, $houseNoAddition,
                                      $nbcode, $lettercombination, $page);
    }

    public function addressReeksParameterSearch($province, $district, $city, $street, $houseNo,
                                                $houseNoAddition, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->parameterSearch(false, $province, $district, $city, $street, $houseNo, $houseNoAddition,
                                      '', '', $page);
    }

    public function addressPerceelPhraseSearch($address, $page)
    {
        $this->authorize(__FUNCTION__);
        [$extra, $ranges] = $this->phrase((string)$address);
        return $this->searchResult($extra, $this->percelen($ranges, $extra['huisnr'], $extra['toevoeging']),
                                   (int)$page);
    }

    public function addressPerceelFullParameterSearch($province, $district, $city, $street, $houseNo,
                                                      $houseNoAddition, $nbcode, $lettercombination,
                                                      $addresstype, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->parameterSearch(true, $province, $district, $city, $street, $houseNo, $houseNoAddition,
                                      $nbcode, $lettercombination, $page);
    }

    public function addressPerceelParameterSearch($province, $district, $city, $street, $houseNo,
                                                  $houseNoAddition, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->parameterSearch(true, $province, $district, $city, $street, $houseNo, $houseNoAddition,
                                      '', '', $page);
    }

    public function addressProvinceListNeighborhoods($name, $postbus, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->neighborhoods(fn ($city, $d) => Dataset::same((string)$name, $d[2], Dataset::PROVINCES[$d[2]]),
                                    (bool)$postbus, (int)$page);
    }

    public function addressProvinceListDistricts($name, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->districts(fn ($id, $d) => Dataset::same((string)$name, $d[2], Dataset::PROVINCES[$d[2]]),
                                (int)$page);
    }

    public function addressProvinceList($page)
    {
        $this->authorize(__FUNCTION__);
        return $this->provinces('', (int)$page);
    }

    public function addressProvinceSearch($name, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->provinces((string)$name, (int)$page);
    }

    public function addressDistrictSearch($name, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->districts(fn ($id, $d) => Dataset::contains((string)$name, $d[0]), (int)$page);
    }

    public function addressDistrictListCities($name, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->cities(fn ($id, $c) => Dataset::same((string)$name, Dataset::DISTRICTS[$c[3]][0]), (int)$page);
    }

    public function addressDistrictListNeighborhoods($name, $postbus, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->neighborhoods(fn ($city, $d) => Dataset::same((string)$name, $d[0]), (bool)$postbus, (int)$page);
    }

    public function addressCitySearch($name, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->cities(fn ($id, $c) => Dataset::contains((string)$name, $c[0]), (int)$page);
    }

    public function addressCityListNeighborhoods($name, $postbus, $page)
    {
        $this->authorize(__FUNCTION__);
        return $this->neighborhoods(fn ($city, $d) => Dataset::same((string)$name, $city[0], $city[1]),
                                    (bool)$postbus, (int)$page);
    }

    public function addressNeighborhoodName($nbcode): string
    {
        $this->authorize(__FUNCTION__);
        $code = Dataset::upper((string)$nbcode);
        if (!isset(Dataset::NEIGHBORHOODS[$code])) {
            throw new SoapFault('Client', "Unknown neighbourhood code '$nbcode'");
        }
        return Dataset::NEIGHBORHOODS[$code][0];
    }

    public function addressNeighborhoodPhraseSearch($name, $page)
    {
        $this->authorize(__FUNCTION__);
        $rows = [];
        foreach (Dataset::NEIGHBORHOODS as $code => [$nbname]) {
            if (Dataset::contains((string)$name, $nbname)) {
                $rows[] = ['nbcode' => $code, 'nbname' => $nbname];
            }
        }
        return $this->paged($rows, (int)$page);
    }

    // The short names and the misspelled "Neighorhoods" ones: each is
    // answered exactly like the operation it stands for.
    private const ALIASES = [
        'addressPhraseSearch' => 'addressReeksPhraseSearch',
        'addressParameterSearch' => 'addressReeksParameterSearch',
        'perceelPhraseSearch' => 'addressPerceelPhraseSearch',
        'perceelParameterSearch' => 'addressPerceelParameterSearch',
        'addressPostcodeSearch' => 'addressReeksPostcodeSearch',
        'provinceListDistricts' => 'addressProvinceListDistricts',
        'provinceList' => 'addressProvinceList',
        'provinceSearch' => 'addressProvinceSearch',
        'districtSearch' => 'addressDistrictSearch',
        'districtListCities' => 'addressDistrictListCities',
        'citySearch' => 'addressCitySearch',
        'addressProvinceListNeighorhoods' => 'addressProvinceListNeighborhoods',
        'addressDistrictListNeighorhoods' => 'addressDistrictListNeighborhoods',
        'addressCityListNeighorhoods' => 'addressCityListNeighborhoods',
    ];

    public function addressPhraseSearch($address, $page)
    {
        return $this->alias(__FUNCTION__, $address, $page);
    }

    public function addressParameterSearch($province, $district, $city, $street, $houseNo, $houseNoAddition, $page)
    {
        return $this->alias(__FUNCTION__, $province, $district, $city, $street, $houseNo, $houseNoAddition, $page);
    }

    public function perceelPhraseSearch($address, $page)
    {
        return $this->alias(__FUNCTION__, $address, $page);
    }

    public function perceelParameterSearch($province, $district, $city, $street, $houseNo, $houseNoAddition, $page)
    {
        return $this->alias(__FUNCTION__, $province, $district, $city, $street, $houseNo, $houseNoAddition, $page);
    }

    public function addressPostcodeSearch($address)
    {
        return $this->alias(__FUNCTION__, $address);
    }

    public function provinceListDistricts($name, $page)
    {
        return $this->alias(__FUNCTION__, $name, $page);
    }

    public function provinceList($page)
    {
        return $this->alias(__FUNCTION__, $page);
    }

    public function provinceSearch($name, $page)
    {
        return $this->alias(__FUNCTION__, $name, $page);
    }

    public function districtSearch($name, $page)
    {
        return $this->alias(__FUNCTION__, $name, $page);
    }

    public function districtListCities($name, $page)
    {
        return $this->alias(__FUNCTION__, $name, $page);
    }

    public function citySearch($name, $page)
    {
        return $this->alias(__FUNCTION__, $name, $page);
    }

    public function addressProvinceListNeighorhoods($name, $postbus, $page)
    {
        return $this->alias(__FUNCTION__, $name, $postbus, $page);
    }

    public function addressDistrictListNeighorhoods($name, $postbus, $page)
    {
        return $this->alias(__FUNCTION__, $name, $postbus, $page);
    }

    public function addressCityListNeighorhoods($name, $postbus, $page)
    {
        return $this->alias(__FUNCTION__, $name, $postbus, $page);
    }

    // --- checks ---------------------------------------------------------

    private function credentialsValid(string $user, string $password): bool
    {
        // Both compared, always, so the time taken tells nothing.
        $userOk = demo_secret_equals($this->user, $user);
        $passwordOk = demo_secret_equals($this->password, $password);
        return $userOk && $passwordOk;
    }

    // The action the service description gives each operation; anything
    // else means the client built its action wrongly.
    private function checkAction(string $operation): void
    {
        $expected = 'http://' . $this->serviceHost . '/address/soap.php/' . $operation;
        $given = demo_soap_action();
        if ($given !== $expected) {
            throw new SoapFault('Client', "Wrong SOAPAction '$given' for $operation: expected '$expected'");
        }
    }

    // Set while an operation runs on behalf of another one, whose own action
    // has been checked already.
    private bool $forwarding = false;

    private function alias(string $operation, ...$args)
    {
        $this->authorize($operation);
        $this->forwarding = true;
        try {
            return $this->{self::ALIASES[$operation]}(...$args);
        } finally {
            $this->forwarding = false;
        }
    }

    private function authorize(string $operation): void
    {
        if (!$this->forwarding) {
            $this->checkAction($operation);
        }
        if ($this->headerLoginValid) {
            return;
        }
        if ($this->reactid === null) {
            throw new SoapFault('Client', 'Not logged in: the request carries no HeaderAuthenticate');
        }
        if (!$this->sessions->isOpen($this->reactid)) {
            throw new SoapFault('Client', 'Not logged in: unknown or expired session id');
        }
    }

    // --- searches -------------------------------------------------------

    // What the four parameter searches share: ranges, or the parcels in
    // them, that match the given parts. addresstype selects nothing here.
    private function parameterSearch(bool $parcels, $province, $district, $city, $street, $houseNo,
                                     $houseNoAddition, $nbcode, $lettercombination, $page): array
    {
        $ranges = $this->ranges((string)$province, (string)$district, (string)$city, (string)$street,
                                (int)$houseNo, (string)$nbcode, (string)$lettercombination);
        $rows = $parcels ? $this->percelen($ranges, (int)$houseNo, (string)$houseNoAddition)
                         : array_map([$this, 'pcReeks'], $ranges);
        return $this->searchResult(
            $this->parts((string)$province, (string)$district, (string)$city, (string)$street, (int)$houseNo,
                         (string)$houseNoAddition, (string)$lettercombination),
            $rows, (int)$page);
    }

    // The ranges that match every given part; empty parts and house number 0
    // match anything.
    private function ranges(string $province, string $district, string $city, string $street, int $houseNo,
                            string $nbcode, string $letters): array
    {
        $found = [];
        foreach (Dataset::ranges() as $range) {
            $s = Dataset::STREETS[$range[1]];
            $c = Dataset::CITIES[$s[4]];
            $d = Dataset::DISTRICTS[$c[3]];
            if (Dataset::same($province, $d[2], Dataset::PROVINCES[$d[2]])
                && Dataset::same($district, $d[0])
                && Dataset::same($city, $c[0], $c[1], $c[2])
                && Dataset::same($street, $s[0], $s[1], $s[2], $s[3])
                && Dataset::same($nbcode, $s[5])
                && Dataset::same($letters, $range[3])
                && ($houseNo === 0 || Dataset::covers($range, $houseNo))) {
                $found[] = $range;
            }
        }
        return $found;
    }

    // A free-text address: a postcode, a house number with an optional
    // addition, and words that must all occur in the street or town name.
    private function phrase(string $address): array
    {
        $text = ' ' . $address . ' ';
        $wijkcode = $letters = $addition = '';
        $houseNo = 0;
        if (preg_match('/\s(\d{4})\s*([A-Za-z]{2})(?=[\s\d])/', $text, $m)) {
            [$wijkcode, $letters] = [$m[1], strtoupper($m[2])];
            $text = str_replace($m[0], ' ', $text);
        }
        if (preg_match('/\s(\d{1,6})\s*([A-Za-z]{0,3})(?=\s)/', $text, $m)) {
            $houseNo = (int)$m[1];
            $addition = strtoupper($m[2]);
            $text = str_replace($m[0], ' ', $text);
        }
        $words = preg_split('/[\s,]+/', trim($text), -1, PREG_SPLIT_NO_EMPTY);
        $found = [];
        foreach (Dataset::ranges() as $range) {
            $s = Dataset::STREETS[$range[1]];
            $c = Dataset::CITIES[$s[4]];
            if (($wijkcode !== '' && ($range[2] !== $wijkcode || $range[3] !== $letters))
                || ($houseNo !== 0 && !Dataset::covers($range, $houseNo))) {
                continue;
            }
            foreach ($words as $w) {
                if (!Dataset::contains($w, $s[0]) && !Dataset::contains($w, $c[0])) {
                    continue 2;
                }
            }
            $found[] = $range;
        }
        $unique = $this->uniqueArea($found);
        $extra = [
            'huisnr' => $houseNo,
            'toevoeging' => $addition,
            'wijkcode' => $wijkcode,
            'lettercombinatie' => $letters,
            'straat' => $unique['straat'] ?? '',
            'plaats' => $unique['plaats'] ?? '',
            'gemeente' => $unique['gemeente'] ?? '',
            'provincie' => $unique['provincie'] ?? '',
            'reeksindicatie' => count($found) === 1 ? $found[0][4] : '',
        ];
        return [$extra, $found];
    }

    // Street, town, municipality and province when all ranges share them.
    private function uniqueArea(array $ranges): array
    {
        $areas = [];
        foreach ($ranges as $range) {
            $s = Dataset::STREETS[$range[1]];
            $c = Dataset::CITIES[$s[4]];
            $d = Dataset::DISTRICTS[$c[3]];
            $areas[$range[1]] = ['straat' => $s[0], 'plaats' => $c[0], 'gemeente' => $d[0],
                                 'provincie' => Dataset::PROVINCES[$d[2]]];
        }
        return count($areas) === 1 ? reset($areas) : [];
    }

    private function parts(string $province, string $district, string $city, string $street, int $houseNo,
                           string $addition, string $letters): array
    {
        return [
            'huisnr' => $houseNo,
            'toevoeging' => Dataset::upper($addition),
            'wijkcode' => '',
            'lettercombinatie' => Dataset::upper($letters),
            'straat' => Dataset::upper($street),
            'plaats' => Dataset::upper($city),
            'gemeente' => Dataset::upper($district),
            'provincie' => Dataset::upper($province),
            'reeksindicatie' => '',
        ];
    }

    // The parcels (single addresses) of the given ranges.
    private function percelen(array $ranges, int $houseNo, string $addition): array
    {
        $addition = Dataset::upper($addition);
        $rows = [];
        foreach ($ranges as $range) {
            for ($n = $range[5]; $n <= $range[6]; $n += 2) {
                if ($houseNo !== 0 && $n !== $houseNo) {
                    continue;
                }
                $key = $range[2] . $range[3] . $n;
                foreach (array_merge([''], Dataset::ADDITIONS[$key] ?? []) as $i => $add) {
                    if ($addition !== '' && $add !== $addition) {
                        continue;
                    }
                    $rows[] = [
                        'perceelid' => $range[0] * 1000 + $n * 10 + $i,
                        'huisnr' => $n,
                        'huisnr_toevoeging' => $add,
                        'perceelnummer' => 100000 + $range[0] % 1000 * 100 + $n,
                    ] + $this->pcReeks($range);
                }
            }
        }
        return $rows;
    }

    private function provinces(string $name, int $page): array
    {
        $rows = [];
        foreach (Dataset::PROVINCES as $code => $pname) {
            if (Dataset::contains($name, $pname)) {
                $rows[] = ['provinciecode' => $code, 'provincienaam' => $pname];
            }
        }
        return $this->paged($rows, $page);
    }

    private function districts(callable $match, int $page): array
    {
        $rows = [];
        foreach (Dataset::DISTRICTS as $id => $d) {
            if ($match($id, $d)) {
                $rows[] = ['gemeenteid' => $id, 'gemeentenaam' => $d[0], 'gemeentecode' => $d[1],
                           'provinciecode' => $d[2]];
            }
        }
        return $this->paged($rows, $page);
    }

    private function cities(callable $match, int $page): array
    {
        $rows = [];
        foreach (Dataset::CITIES as $id => $c) {
            if ($match($id, $c)) {
                $rows[] = ['plaatsid' => $id, 'plaatsnaam' => $c[0], 'plaatsnaam_ptt' => $c[1],
                           'plaatsnaam_extract' => $c[2], 'gemeenteid' => $c[3]];
            }
        }
        return $this->paged($rows, $page);
    }

    // Neighbourhoods of the towns that $match selects (given the town and
    // its municipality); post-office-box ones only when $postbus is set.
    private function neighborhoods(callable $match, bool $postbus, int $page): array
    {
        $rows = [];
        foreach (Dataset::NEIGHBORHOODS as $code => [, $cityId, $boxes]) {
            $city = Dataset::CITIES[$cityId];
            if ($match($city, Dataset::DISTRICTS[$city[3]]) && ($postbus || !$boxes)) {
                $rows[] = ['nbcode' => $code];
            }
        }
        return $this->paged($rows, $page);
    }

    // --- records --------------------------------------------------------

    private function pcReeks(array $range): array
    {
        [$id, $streetId, $wijkcode, $letters, $indication, $van, $tm] = $range;
        $s = Dataset::STREETS[$streetId];
        $c = Dataset::CITIES[$s[4]];
        $d = Dataset::DISTRICTS[$c[3]];
        return [
            'reeksid' => $id,
            'huisnr_van' => $van,
            'huisnr_tm' => $tm,
            'wijkcode' => $wijkcode,
            'lettercombinatie' => $letters,
            'reeksindicatie' => $indication,
            'straatid' => $streetId,
            'straatnaam' => $s[0],
            'straatnaam_nen' => $s[1],
            'straatnaam_ptt' => $s[2],
            'straatnaam_extract' => $s[3],
            'plaatsid' => $s[4],
            'plaatsnaam' => $c[0],
            'plaatsnaam_ptt' => $c[1],
            'plaatsnaam_extract' => $c[2],
            'gemeenteid' => $c[3],
            'gemeentenaam' => $d[0],
            'gemeentecode' => $d[1],
            'cebucocode' => $c[4],
            'provinciecode' => $d[2],
            'provincienaam' => Dataset::PROVINCES[$d[2]],
        ];
    }

    private function paging(int $count, int $page): array
    {
        return [
            'curpage' => $page,
            'perpage' => Dataset::PER_PAGE,
            'numpages' => intdiv($count + Dataset::PER_PAGE - 1, Dataset::PER_PAGE),
            'numresults' => $count,
            'maxresults' => Dataset::MAX_RESULTS,
        ];
    }

    // One page of $rows; pages count from 1 and a page below 1 means the first.
    private function paged(array $rows, int $page): array
    {
        $page = max(1, $page);
        return [
            'paging' => $this->paging(count($rows), $page),
            'results' => array_slice($rows, ($page - 1) * Dataset::PER_PAGE, Dataset::PER_PAGE),
        ];
    }

    private function searchResult(array $extra, array $rows, int $page): array
    {
        return ['extra' => $extra] + $this->paged($rows, $page);
    }
}
