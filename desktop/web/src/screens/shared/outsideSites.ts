// Outside addresses the interface names or opens. Neither is ever sent any data.

/** The site the daemon fetches its signed releases from, named in the automatic-updates text. */
export const UPDATE_SITE_HOST = 'updates.quillmoor.net';

/** The card provider's page for buying Litecoin, opened in the user's browser. */
export const CARD_PURCHASE_URL = 'https://guardarian.com/buy-ltc';
